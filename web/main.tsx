import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RouterProvider } from "react-router";
import "./client/runtime";
import { restoreStoredInputDevice } from "./dictation";
import { startAutoUpdate } from "./shell/autoUpdate";
import { fetchGreeting } from "./shell/greeting";
import { createAppRouter } from "./shell/routes";
import "./styles/tokens.css";
import "./styles/base.css";
import "./styles.css";

const router = createAppRouter();
void startAutoUpdate();
void restoreStoredInputDevice();

// The native side's greeting, in the window title: shows that the bridge answers.
fetchGreeting("Korvane").then(
  (text) => {
    if (text) document.title = `Korvane: ${text}`;
  },
  (error: unknown) => console.warn("[korvane:shell] greet failed", error),
);

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <RouterProvider router={router} />
    </StrictMode>,
  );
}
