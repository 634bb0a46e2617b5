// Where the provider sends the browser back in the web flow: hands the code to the server, then
// returns to the settings. Every navigation replaces the entry, so back never replays the code.
import { useEffect, useState } from "react";
import { useLocation, useNavigate, useOutletContext } from "react-router";
import type { AppOutletContext } from "../shared/appOutletContext";
import { formatErrorMessage } from "../shared/errorMessage";
import { exchangeGoogleWebCode } from "./integrationCommands";

const settingsError = (message: string) => `/settings?google=error&message=${encodeURIComponent(message)}`;

export function GoogleCallbackPage() {
  const { accessToken, authReady, isLoggedIn } = useOutletContext<AppOutletContext>();
  const location = useLocation();
  const navigate = useNavigate();
  const [text, setText] = useState("Finishing Google connection…");

  useEffect(() => {
    if (!authReady) return;
    if (!isLoggedIn || !accessToken) {
      navigate("/?login=1&redirect=%2Fsettings", { replace: true });
      return;
    }
    const query = new URLSearchParams(location.search);
    const error = query.get("error");
    const code = query.get("code");
    const state = query.get("state");
    if (error) {
      navigate(settingsError(error), { replace: true });
      return;
    }
    if (!code || !state) {
      navigate(settingsError("Missing Google callback parameters."), { replace: true });
      return;
    }
    let live = true;
    exchangeGoogleWebCode(accessToken, code, state).then(
      () => {
        if (live) navigate("/settings?google=success", { replace: true });
      },
      (failure: unknown) => {
        if (!live) return;
        setText("Google connection failed.");
        navigate(settingsError(formatErrorMessage(failure)), { replace: true });
      },
    );
    return () => {
      live = false;
    };
  }, [accessToken, authReady, isLoggedIn, location.search, navigate]);

  return (
    <div className="settings-shell">
      <section className="settings-card callback-card">
        <p>{text}</p>
      </section>
    </div>
  );
}
