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

describe("ApplicationRail's application menu", () => {
  it("takes the focus on its item and gives it back to the application's button on Escape", async () => {
    const user = userEvent.setup();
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
