import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { MermaidViewer } from "./MermaidViewer";

function Harness() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open viewer
      </button>
      {open ? <MermaidViewer svg="<svg><g /></svg>" onClose={() => setOpen(false)} /> : null}
    </>
  );
}

function openViewer() {
  render(<Harness />);
  const opener = screen.getByRole("button", { name: "Open viewer" });
  opener.focus();
  document.body.style.overflow = "scroll";
  fireEvent.click(opener);
  return { opener, dialog: screen.getByRole("dialog", { name: "Expanded Mermaid diagram" }) };
}

function zoomLevel() {
  return screen.getByRole("group", { name: "Diagram zoom controls" }).textContent;
}

describe("MermaidViewer", () => {
  it("focuses its close button, hides the page's overflow and restores both on Escape", () => {
    const { opener, dialog } = openViewer();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close expanded diagram" }));
    expect(document.body.style.overflow).toBe("hidden");
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.body.style.overflow).toBe("scroll");
    expect(document.activeElement).toBe(opener);
  });

  it("keeps zoom between 0.25 and 4 and skips disabled controls when cycling focus", () => {
    const { dialog } = openViewer();
    const zoomIn = screen.getByRole("button", { name: "Zoom in" });
    const zoomOut = screen.getByRole("button", { name: "Zoom out" });
    for (let i = 0; i < 20; i += 1) fireEvent.click(zoomIn);
    expect(zoomLevel()).toContain("400%");
    expect(zoomIn).toBeDisabled();
    const close = screen.getByRole("button", { name: "Close expanded diagram" });
    close.focus();
    fireEvent.keyDown(dialog, { key: "Tab" });
    expect(document.activeElement).toBe(zoomOut);
    fireEvent.keyDown(dialog, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(close);
    for (let i = 0; i < 20; i += 1) fireEvent.click(zoomOut);
    expect(zoomLevel()).toContain("25%");
    expect(zoomOut).toBeDisabled();
  });

  // WebKitGTK under X11 names Shift+Tab by its code only.
  it.each([
    ["as browsers report it", { key: "Tab", code: "Tab" }],
    ["as WebKitGTK reports it", { key: "Unidentified", code: "Tab" }],
  ])("turns Shift+Tab %s round from the first control to the last", (_name, tab) => {
    const { dialog } = openViewer();
    screen.getByRole("button", { name: "Zoom out" }).focus();
    fireEvent.keyDown(dialog, { ...tab, shiftKey: true });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close expanded diagram" }));
  });

  it("pans the canvas while the primary button drags", () => {
    openViewer();
    const canvas = screen.getByTestId("mermaid-viewer-canvas");
    const stage = canvas.parentElement!;
    fireEvent.pointerDown(stage, { button: 0, pointerId: 1, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(stage, { pointerId: 1, clientX: 40, clientY: 30 });
    fireEvent.pointerUp(stage, { pointerId: 1, clientX: 40, clientY: 30 });
    fireEvent.pointerMove(stage, { pointerId: 1, clientX: 90, clientY: 90 });
    expect(canvas.style.transform).toBe("translate(30px, 20px) scale(1)");
  });
});
