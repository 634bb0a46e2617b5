import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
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

type Keys = ReturnType<typeof userEvent.setup>;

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

  // A press on the picture, which holds no control, leaves the focus on the dialog; the keys still act on it.
  it.each([
    ["Tab goes to its first control", (user: Keys) => user.keyboard("{Tab}"), "Zoom out"],
    [
      "Shift+Tab goes to its last control",
      (user: Keys) => user.keyboard("{Shift>}{Tab}{/Shift}"),
      "Close expanded diagram",
    ],
    [
      "Shift+Tab as WebKitGTK reports it goes to its last control",
      async () => void fireEvent.keyDown(document.activeElement!, { key: "Unidentified", code: "Tab", shiftKey: true }),
      "Close expanded diagram",
    ],
  ])("after a press on the picture keeps the focus inside: %s", async (_name, press, focused) => {
    const user = userEvent.setup();
    const { dialog } = openViewer();
    await user.click(screen.getByTestId("mermaid-viewer-canvas"));
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    await press(user);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: focused }));
  });

  it("after a press on the picture closes on Escape and gives the focus back", async () => {
    const user = userEvent.setup();
    const { opener } = openViewer();
    await user.click(screen.getByTestId("mermaid-viewer-canvas"));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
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
