import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { PinIconPicker } from "./PinIconPicker";
import { pinnedIcons } from "./pinnedIcons";

function Opener({ onChoose }: { onChoose: (icon: string) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Add to sidebar
      </button>
      {open ? <PinIconPicker onChoose={onChoose} onClose={() => setOpen(false)} /> : null}
    </>
  );
}

describe("PinIconPicker", () => {
  it("takes the focus on its first icon, keeps Tab inside, closes on Escape and gives the focus back", async () => {
    const user = userEvent.setup();
    const onChoose = vi.fn();
    render(<Opener onChoose={onChoose} />);
    const opener = screen.getByRole("button", { name: "Add to sidebar" });
    await user.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Choose sidebar icon" });
    expect(screen.getByRole("button", { name: pinnedIcons[0]!.label })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: pinnedIcons.at(-1)!.label })).toHaveFocus();
    await user.tab();
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(opener).toHaveFocus();
    expect(onChoose).not.toHaveBeenCalled();
  });
});
