import { useEffect, useState } from "react";
import { isDesktopRuntime } from "../client/runtime";
import { appVersion } from "../client/shellBridge";

export const defaultAppVersion = "0.1.0";

// The shell's version in the desktop, asked once per mount; the page's own outside it.
export function useAppVersion(): string {
  const [version, setVersion] = useState(defaultAppVersion);
  useEffect(() => {
    if (!isDesktopRuntime()) return;
    let live = true;
    appVersion().then(
      (answer) => {
        if (live && answer) setVersion(answer);
      },
      () => console.warn("Failed to read app version."),
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}
