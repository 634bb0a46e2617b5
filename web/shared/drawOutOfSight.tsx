import type { ReactNode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";

// Draws `node` out of sight and lays it out, then takes it away in the same task, before anything is painted: the
// engine meets the code and the layout of a first draw where nobody waits for them.
export function drawOutOfSight(node: ReactNode, size: { width: number; height?: number }): void {
  const host = document.createElement("div");
  host.setAttribute("aria-hidden", "true");
  const height = size.height === undefined ? "" : ` height: ${size.height}px;`;
  host.style.cssText = `position: fixed; top: 0; left: -10000px; width: ${size.width}px;${height} visibility: hidden`;
  document.body.append(host);
  const root = createRoot(host);
  try {
    flushSync(() => root.render(node));
    void host.offsetHeight;
  } finally {
    root.unmount();
    host.remove();
  }
}
