// Where the provider sends the browser back in the web flow: hands the code to the server, then
// returns to the settings. Every navigation replaces the entry, so back never replays the code.
import { useOutletContext } from "react-router";
import type { AppOutletContext } from "../shared/appOutletContext";
import { useGoogleCallback } from "./useGoogleCallback";

export function GoogleCallbackPage() {
  const { accessToken, authReady, isLoggedIn } = useOutletContext<AppOutletContext>();
  const text = useGoogleCallback(accessToken, authReady, isLoggedIn);

  return (
    <div className="settings-shell">
      <section className="settings-card callback-card">
        <p>{text}</p>
      </section>
    </div>
  );
}
