// Pointer-down on a drag region moves the window, through the desktop shell.
import type { PointerEvent as ReactPointerEvent } from "react";
import { isDesktopRuntime } from "../client/runtime";
import { startWindowDragging } from "../client/shellBridge";

// The attribute by which the shell recognizes the page's window drag areas.
export const dragRegionAttribute = "data-korvane-drag-region";

export type WindowDragHandler = (event: ReactPointerEvent) => void;

// Starts a drag for a primary-button press in the desktop; the promise settles with the shell's answer.
export function startWindowDrag(event: ReactPointerEvent): Promise<void> {
  if (event.button !== 0 || !isDesktopRuntime()) return Promise.resolve();
  event.preventDefault();
  return startWindowDragging();
}
