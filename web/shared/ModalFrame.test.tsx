import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useLayoutEffect, useRef, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ModalFrame } from "./ModalFrame";

function Opener({ onCancel = () => {} }: { onCancel?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {open ? (
        <ModalFrame
          className="login-modal"
          ariaLabel="Question"
          onCancel={() => {
            onCancel();
            setOpen(false);
          }}
        >
          <button type="button">First</button>
          <button type="button" data-autofocus>
            Chosen
          </button>
          <button type="button" disabled>
            Off
          </button>
          <button type="button">Last</button>
        </ModalFrame>
      ) : null}
    </>
  );
}

describe("ModalFrame", () => {
  it("takes the focus on its marked control, keeps Tab inside both ways, and gives the focus back", async () => {
    const user = userEvent.setup();
    render(<Opener />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    expect(screen.getByRole("button", { name: "Chosen" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "Last" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "First" })).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "Last" })).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("button", { name: "Open" })).toHaveFocus();
  });

  // WebKitGTK under X11 names Shift+Tab by its code only.
  it.each([
    ["as browsers report it", { key: "Tab", code: "Tab" }],
    ["as WebKitGTK reports it", { key: "Unidentified", code: "Tab" }],
  ])("turns Shift+Tab %s round from the first control to the last", (_name, tab) => {
    render(<Opener />);
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    screen.getByRole("button", { name: "First" }).focus();
    fireEvent.keyDown(document.activeElement!, { ...tab, shiftKey: true });
    expect(screen.getByRole("button", { name: "Last" })).toHaveFocus();
  });

  it("with the focus on the dialog itself, as after a press on its text, turns Shift+Tab round to the last control", async () => {
    const user = userEvent.setup();
    render(<Opener />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    await user.click(screen.getByRole("dialog"));
    expect(screen.getByRole("dialog")).toHaveFocus();
    await user.tab({ shift: true });
    expect(screen.getByRole("button", { name: "Last" })).toHaveFocus();
  });

  // As the admin route hides the account button that opened it: the engine takes the focus from a hidden element.
  it("gives the focus back to an opener that the change showing the dialog took it from", async () => {
    const user = userEvent.setup();
    const HidingOpener = () => {
      const [open, setOpen] = useState(false);
      const opener = useRef<HTMLButtonElement>(null);
      useLayoutEffect(() => {
        if (open) opener.current?.blur();
      }, [open]);
      return (
        <>
          <button type="button" ref={opener} onClick={() => setOpen(true)}>
            Open
          </button>
          {open ? (
            <ModalFrame className="login-modal" ariaLabel="Question" onCancel={() => setOpen(false)}>
              <button type="button">Only</button>
            </ModalFrame>
          ) : null}
        </>
      );
    };
    render(<HidingOpener />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    expect(screen.getByRole("button", { name: "Only" })).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.getByRole("button", { name: "Open" })).toHaveFocus();
  });

  it("over another dialog, keeps Tab and Escape to itself and leaves the one below as it was", async () => {
    const user = userEvent.setup();
    const Nested = () => {
      const [inner, setInner] = useState(false);
      return (
        <ModalFrame className="login-modal" ariaLabel="Outer" onCancel={() => {}}>
          <button type="button" onClick={() => setInner(true)}>
            Ask
          </button>
          {inner ? (
            <ModalFrame className="login-modal" ariaLabel="Inner" onCancel={() => setInner(false)}>
              <button type="button">Yes</button>
              <button type="button">No</button>
            </ModalFrame>
          ) : null}
        </ModalFrame>
      );
    };
    render(<Nested />);
    await user.click(screen.getByRole("button", { name: "Ask" }));
    expect(screen.getByRole("button", { name: "Yes" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "No" })).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "Yes" })).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Inner" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Outer" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Ask" })).toHaveFocus();
  });

  it("leaves Escape to an element inside that took it", () => {
    const onCancel = vi.fn();
    render(<Opener onCancel={onCancel} />);
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    const chosen = screen.getByRole("button", { name: "Chosen" });
    chosen.addEventListener("keydown", (event) => event.preventDefault());
    fireEvent.keyDown(chosen, { key: "Escape" });
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("cancels on a press of the backdrop but not of the dialog", () => {
    const onCancel = vi.fn();
    render(<Opener onCancel={onCancel} />);
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    fireEvent.click(screen.getByRole("dialog"));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector(".modal-backdrop")!);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});
