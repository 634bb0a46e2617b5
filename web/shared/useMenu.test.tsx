import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef, useState } from "react";
import { describe, expect, it } from "vitest";
import { useMenu } from "./useMenu";

// A trigger between two other controls, and its menu of four items, the second one disabled.
function Fixture() {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const onKeyDown = useMenu({ open, menuRef, trigger, onClose: () => setOpen(false) });
  return (
    <>
      <button type="button">Before</button>
      <button type="button" ref={trigger} onClick={() => setOpen(true)}>
        Open
      </button>
      <input aria-label="Elsewhere" />
      {open ? (
        <div role="menu" ref={menuRef} onKeyDown={onKeyDown}>
          <button type="button" role="menuitem">
            First
          </button>
          <button type="button" role="menuitem" disabled>
            Off
          </button>
          <button type="button" role="menuitem">
            Third
          </button>
          <button type="button" role="menuitem">
            Last
          </button>
        </div>
      ) : null}
    </>
  );
}

async function openMenu() {
  const user = userEvent.setup();
  render(<Fixture />);
  await user.click(screen.getByRole("button", { name: "Open" }));
  return user;
}

describe("useMenu", () => {
  it.each([
    ["opening focuses the first item", "", "First"],
    ["ArrowDown passes over a disabled item", "{ArrowDown}", "Third"],
    ["ArrowDown from the last item goes round to the first", "{End}{ArrowDown}", "First"],
    ["ArrowUp from the first item goes round to the last", "{ArrowUp}", "Last"],
    ["ArrowUp passes over a disabled item", "{End}{ArrowUp}{ArrowUp}", "First"],
    ["End goes to the last item", "{End}", "Last"],
    ["Home goes to the first item", "{End}{Home}", "First"],
    ["other keys move nothing", "{ArrowRight}x", "First"],
  ])("%s", async (_name, keys, focused) => {
    const user = await openMenu();
    if (keys) await user.keyboard(keys);
    expect(screen.getByRole("menuitem", { name: focused })).toHaveFocus();
  });

  it.each([
    ["an item", async () => {}],
    ["elsewhere", async () => screen.getByRole("textbox", { name: "Elsewhere" }).focus()],
  ])("Escape with the focus on %s closes the menu and gives the focus back to its trigger", async (_name, move) => {
    const user = await openMenu();
    await move();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: "Open" })).toHaveFocus();
  });

  const elsewhere = () => screen.getByRole("textbox", { name: "Elsewhere" });
  it.each([
    ["Tab from an item goes on to the control after the trigger", "{ArrowDown}", "{Tab}", elsewhere],
    [
      "Shift+Tab from an item goes back to the control before it",
      "{End}",
      "{Shift>}{Tab}{/Shift}",
      () => screen.getByRole("button", { name: "Before" }),
    ],
    [
      "Tab with the focus elsewhere goes on from there",
      null,
      "{Tab}",
      () => screen.getByRole("button", { name: "Open" }),
    ],
  ])("%s and closes the menu", async (_name, walk, keys, focused) => {
    const user = await openMenu();
    if (walk) await user.keyboard(walk);
    else screen.getByRole("button", { name: "Before" }).focus();
    await user.keyboard(keys);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(focused()).toHaveFocus();
  });

  // WebKitGTK under X11 names Shift+Tab by its code only.
  it("closes on Shift+Tab as WebKitGTK reports it, leaving the focus on the trigger for the engine's move", async () => {
    await openMenu();
    fireEvent.keyDown(document.activeElement!, { key: "Unidentified", code: "Tab", shiftKey: true });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: "Open" })).toHaveFocus();
  });
});
