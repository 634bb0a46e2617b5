import type { ReactNode } from "react";
import { dragRegionAttribute, type WindowDragHandler } from "./windowDrag";
import "./DesktopFrame.css";

export type DesktopFrameProps = {
  children?: ReactNode;
  isAuthDesktop?: boolean;
  onWindowDrag?: WindowDragHandler;
};

// The full window: a drag strip along the top, then the content.
export function DesktopFrame({ children, isAuthDesktop = false, onWindowDrag }: DesktopFrameProps) {
  return (
    <main className={isAuthDesktop ? "desktop auth-desktop" : "desktop"}>
      <div
        className="window-drag-region"
        aria-hidden="true"
        {...{ [dragRegionAttribute]: "" }}
        onPointerDown={onWindowDrag}
      />
      {children}
    </main>
  );
}
