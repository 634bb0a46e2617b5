// The knowledge area's own command: the opener of outside addresses.
import { isDesktopRuntime } from "../client/runtime";
import { openUrl } from "../client/shellBridge";

// The system browser in the desktop (its opener keeps its own allow-list), a new tab elsewhere.
export async function openOutsideAddress(url: string): Promise<void> {
  if (isDesktopRuntime()) {
    await openUrl(url);
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}
