import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef, useState } from "react";
import { describe, expect, it } from "vitest";
import { useMenu } from "./useMenu";

// A trigger and its menu of four items, the second one disabled.
function Fixture() {
  const [open, setOpen] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const onKeyDown = useMenu({ open, menuRef, trigger, onClose: () => setOpen(false) });
  return (
    <>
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
});
