import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RouterProvider } from "react-router";
import "./client/runtime";
import { restoreStoredInputDevice } from "./dictation";
import { startAutoUpdate } from "./shell/autoUpdate";
import { createAppRouter } from "./shell/routes";
import "./styles/tokens.css";
import "./styles/base.css";
import "./styles/buttons.css";
import "./styles/dialogs.css";

const router = createAppRouter();
void startAutoUpdate();
void restoreStoredInputDevice();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
}
