import { useEffect, useState } from "react";
import { invokeDesktop, isDesktopRuntime } from "../client/runtime";
import { shellCommands } from "../client/shellBridge";

export const defaultAppVersion = "0.1.0";

// The shell's version in the desktop, asked once per mount; the page's own outside it.
export function useAppVersion(): string {
  const [version, setVersion] = useState(defaultAppVersion);
  useEffect(() => {
    if (!isDesktopRuntime()) return;
    let live = true;
    invokeDesktop(shellCommands.appVersion, {}).then(
      (answer) => {
        if (live && typeof answer === "string" && answer) setVersion(answer);
      },
      () => console.warn("Failed to read app version."),
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}
