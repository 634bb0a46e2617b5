// The web flow's return from Google: hands the code to the server, then goes back to the settings.
// Every navigation replaces the entry, so back never replays the code. Returns the text to show.
import { useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { formatErrorMessage } from "../shared/errorMessage";
import { exchangeGoogleWebCode } from "./integrationCommands";

const settingsError = (message: string) => `/settings?google=error&message=${encodeURIComponent(message)}`;

export function useGoogleCallback(accessToken: string | null, authReady: boolean, isLoggedIn: boolean): string {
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

  return text;
}
