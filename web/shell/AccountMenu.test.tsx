import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ModalFrame } from "../shared/ModalFrame";
import { AccountMenu, type AccountMenuProps } from "./AccountMenu";

function renderMenu(overrides: Partial<AccountMenuProps> = {}) {
  const props = menuProps(overrides);
  render(
    <div>
      <AccountMenu {...props} />
      <p>outside</p>
    </div>,
  );
  return props;
}

function menuProps(overrides: Partial<AccountMenuProps>): AccountMenuProps {
  return {
    currentUserName: "Demo User",
    currentUserRole: "admin",
    healthRoot: null,
    isBusy: false,
    onLogout: vi.fn(),
    onOpenSettings: vi.fn(),
    onOpenUserManagement: vi.fn(),
    onToggleTheme: vi.fn(),
    themeMode: "light",
    ...overrides,
  };
}

const trigger = () => screen.getByRole("button", { name: /Demo User|User|Maria/ });

describe("AccountMenu", () => {
  it.each([
    ["admin", ["User management", "Settings", "Log out"]],
    ["super_admin", ["User management", "Settings", "Log out"]],
    ["member", ["Settings", "Log out"]],
  ])("a %s sees %j", (role, items) => {
    renderMenu({ currentUserRole: role });
    fireEvent.click(trigger());
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(items);
  });

  it("shows the avatar, the name and the root line", () => {
    renderMenu({ currentUserName: "  maria", healthRoot: "~/workspace" });
    expect(document.querySelector(".avatar")).toHaveTextContent("M");
    expect(document.querySelector(".profile-details")).toHaveTextContent("maria" + "Root ~/workspace");
  });

  it("opens and closes the menu by the trigger, Escape and a pointer-down outside", () => {
    renderMenu();
    expect(trigger()).toHaveAttribute("aria-expanded", "false");
    fireEvent.click(trigger());
    expect(trigger()).toHaveAttribute("aria-expanded", "true");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(trigger());
    fireEvent.pointerDown(screen.getByRole("menu"));
    expect(screen.getByRole("menu", { name: "Profile actions" })).toBeInTheDocument();
    fireEvent.pointerDown(screen.getByText("outside"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("takes the focus on its first item, walks the items by the keys and gives the focus back on Escape", async () => {
    const user = userEvent.setup();
    renderMenu();
    await user.click(trigger());
    const item = (name: string) => screen.getByRole("menuitem", { name });
    expect(item("User management")).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(item("Settings")).toHaveFocus();
    await user.keyboard("{End}");
    expect(item("Log out")).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(item("User management")).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(trigger()).toHaveFocus();
  });

  it("closes the menu before an item's action", () => {
    const props = renderMenu();
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole("menuitem", { name: "User management" }));
    expect(props.onOpenUserManagement).toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole("menuitem", { name: "Settings" }));
    expect(props.onOpenSettings).toHaveBeenCalled();
  });

  // The chosen item is gone with the menu, so the dialog it opens has the trigger to give the focus back to.
  it("gives the focus back to the trigger when the dialog an item opened closes", async () => {
    const user = userEvent.setup();
    function WithSettings() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <AccountMenu {...menuProps({ onOpenSettings: () => setOpen(true) })} />
          {open ? (
            <ModalFrame className="settings-modal" ariaLabel="Settings" onCancel={() => setOpen(false)}>
              <button type="button">Inside</button>
            </ModalFrame>
          ) : null}
        </>
      );
    }
    render(<WithSettings />);
    await user.click(trigger());
    await user.keyboard("{ArrowDown}{Enter}");
    expect(screen.getByRole("button", { name: "Inside" })).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(trigger()).toHaveFocus();
  });

  it("asks before logging out, and every way out of the question cancels", () => {
    const props = renderMenu();
    const askLogout = () => {
      fireEvent.click(trigger());
      fireEvent.click(screen.getByRole("menuitem", { name: "Log out" }));
      return screen.getByRole("dialog", { name: "Confirm log out" });
    };
    for (const cancel of [
      () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })),
      () => fireEvent.click(screen.getByRole("button", { name: "Close logout confirmation" })),
      () => fireEvent.click(document.querySelector(".modal-backdrop")!),
    ]) {
      const dialog = askLogout();
      fireEvent.click(dialog);
      expect(screen.getByRole("dialog")).toBeInTheDocument();
      cancel();
      expect(screen.queryByRole("dialog")).toBeNull();
    }
    expect(props.onLogout).not.toHaveBeenCalled();
    askLogout();
    fireEvent.click(screen.getByRole("button", { name: "Log out" }));
    expect(props.onLogout).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("holds the focus in the log-out question, cancels it on Escape and gives the focus back to the trigger", async () => {
    const user = userEvent.setup();
    const props = renderMenu();
    await user.click(trigger());
    await user.click(screen.getByRole("menuitem", { name: "Log out" }));
    const dialog = screen.getByRole("dialog", { name: "Confirm log out" });
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus();
    for (let press = 0; press < 4; press += 1) {
      await user.tab();
      expect(dialog).toContainElement(document.activeElement as HTMLElement);
    }
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(trigger()).toHaveFocus();
    expect(props.onLogout).not.toHaveBeenCalled();
  });

  it("closes the log-out question by the cross icon the other dialogs use", () => {
    renderMenu();
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole("menuitem", { name: "Log out" }));
    const close = screen.getByRole("button", { name: "Close logout confirmation" });
    expect(close).toHaveTextContent(/^$/);
    expect(close.querySelector("svg.lucide-x")).not.toBeNull();
  });

  it("keeps Log out disabled while busy", () => {
    renderMenu({ isBusy: true });
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole("menuitem", { name: "Log out" }));
    expect(screen.getByRole("button", { name: "Log out" })).toBeDisabled();
  });

  it.each([
    ["light", "Switch to dark mode"],
    ["dark", "Switch to light mode"],
  ] as const)("in the %s theme the switch reads %s", (themeMode, label) => {
    const props = renderMenu({ themeMode });
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(props.onToggleTheme).toHaveBeenCalledTimes(1);
  });
});
