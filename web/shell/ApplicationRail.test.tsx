import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { PinnedApplication } from "../documents";
import { ApplicationRail } from "./ApplicationRail";

const sales: PinnedApplication = {
  id: "sales",
  documentId: null,
  path: "workspace/sales.html",
  title: "Sales",
  icon: "chart",
  position: 0,
};

function renderRail() {
  render(
    <ApplicationRail
      activeApplicationId={null}
      activePage="chat"
      applications={[sales]}
      onOpenApplication={vi.fn()}
      onRemoveApplication={vi.fn()}
      onSelectPage={vi.fn()}
    />,
  );
  return screen.getByRole("button", { name: "Open Sales" });
}

describe("ApplicationRail's application menu", () => {
  // The desktop engine sends the keyboard's context-menu event to what lies under a point of the focused button.
  it.each([
    ["the Menu key", (button: HTMLElement) => fireEvent.keyDown(button, { key: "ContextMenu" })],
    ["Shift+F10", (button: HTMLElement) => fireEvent.keyDown(button, { key: "F10", shiftKey: true })],
    ["a context-menu event on the list item", (button: HTMLElement) => fireEvent.contextMenu(button.closest("li")!)],
  ])("opens from the focused button on %s, as on a right-click", async (_name, press) => {
    const user = userEvent.setup();
    const button = renderRail();
    button.focus();
    press(button);
    expect(screen.getByRole("menu", { name: "Sales actions" })).toBeInTheDocument();
    expect(screen.getByRole("menuitem", { name: "Delete" })).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(button).toHaveFocus();
  });

  it("takes the focus on its item and gives it back to the application's button on Escape", async () => {
    const user = userEvent.setup();
    renderRail();
    const button = screen.getByRole("button", { name: "Open Sales" });
    fireEvent.contextMenu(button, { clientX: 30, clientY: 200 });
    const item = screen.getByRole("menuitem", { name: "Delete" });
    expect(item).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(item).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(button).toHaveFocus();
  });
});
