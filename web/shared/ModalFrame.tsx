// The modal frame of the page's small dialogs: a backdrop that cancels on a press, and a dialog that takes
// the focus, keeps Tab inside, cancels on Escape and gives the focus back to its opener when it closes.
// With one dialog over another, only the top one acts on the keyboard.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { isTabKey } from "./keyboard";

const focusable =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusable)];
}

// An element, or a ref to one, read when the dialog opens.
type ReturnFocus = HTMLElement | RefObject<HTMLElement | null> | null;

// The open dialogs in the order they opened: the last one is on top.
const openDialogs: HTMLElement[] = [];
const onTop = (dialog: HTMLElement) => openDialogs[openDialogs.length - 1] === dialog;

// The focus goes to the element marked `data-autofocus`, else the first control, else the dialog itself.
// Without `onCancel`, Escape is left to others.
export function useModalFocus(
  dialogRef: RefObject<HTMLElement | null>,
  onCancel: (() => void) | undefined,
  returnFocusTo?: ReturnFocus,
) {
  const cancel = useRef(onCancel);
  useEffect(() => {
    cancel.current = onCancel;
  });
  // Read as the dialog is first drawn, before the change that shows it can hide the opener and the engine
  // moves the focus away from it (the account button is hidden while the admin route is shown).
  const [focusedBefore] = useState(() => document.activeElement as HTMLElement | null);
  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    // The opener may be a menu item that is gone by now; the caller then names the element to return to.
    const named = returnFocusTo && "current" in returnFocusTo ? returnFocusTo.current : returnFocusTo;
    const opener = named ?? focusedBefore;
    const first = dialog.querySelector<HTMLElement>("[data-autofocus]") ?? focusableIn(dialog)[0] ?? dialog;
    openDialogs.push(dialog);
    first.focus();
    const onEscape = (event: KeyboardEvent) => {
      const cancelNow = cancel.current;
      if (event.key !== "Escape" || event.defaultPrevented || !cancelNow || !onTop(dialog)) return;
      event.preventDefault();
      event.stopPropagation();
      cancelNow();
    };
    const onTab = (event: KeyboardEvent) => {
      if (!isTabKey(event) || !onTop(dialog)) return;
      const items = focusableIn(dialog);
      if (items.length === 0) {
        event.preventDefault();
        return;
      }
      const firstItem = items[0]!;
      const lastItem = items[items.length - 1]!;
      const active = document.activeElement;
      // The dialog itself has the focus after a press on a part of it that takes none; the engine's Shift+Tab
      // would leave it from there.
      const inside = active instanceof Node && active !== dialog && dialog.contains(active);
      if (event.shiftKey && (active === firstItem || !inside)) {
        event.preventDefault();
        lastItem.focus();
      } else if (!event.shiftKey && (active === lastItem || !inside)) {
        event.preventDefault();
        firstItem.focus();
      }
    };
    // On the document, so that a press of Tab or Escape with the focus lost to the body still reaches the
    // dialog; Tab as it goes down, Escape as it comes back up, so that an element inside that took it keeps it.
    document.addEventListener("keydown", onTab, true);
    document.addEventListener("keydown", onEscape);
    return () => {
      document.removeEventListener("keydown", onTab, true);
      document.removeEventListener("keydown", onEscape);
      openDialogs.splice(openDialogs.indexOf(dialog), 1);
      if (opener?.isConnected) opener.focus();
    };
  }, [dialogRef, returnFocusTo, focusedBefore]);
}

export type ModalFrameProps = {
  className: string;
  ariaLabel?: string;
  ariaLabelledBy?: string;
  backdropClassName?: string;
  onCancel: () => void;
  // Where the focus goes back to when the dialog closes, when that is not the element that had it on opening.
  returnFocusTo?: ReturnFocus;
  children: ReactNode;
};

export function ModalFrame(props: ModalFrameProps) {
  const ref = useRef<HTMLDivElement>(null);
  useModalFocus(ref, props.onCancel, props.returnFocusTo);
  return (
    <div
      className={props.backdropClassName ?? "modal-backdrop"}
      role="presentation"
      onClick={(event) => event.target === event.currentTarget && props.onCancel()}
    >
      <div
        ref={ref}
        className={props.className}
        role="dialog"
        aria-modal="true"
        aria-label={props.ariaLabel}
        aria-labelledby={props.ariaLabelledBy}
        tabIndex={-1}
      >
        {props.children}
      </div>
    </div>
  );
}
