// The keyboard of the page's menus: the menu takes the focus on its first item when it opens, the arrow
// keys walk the items round, Home and End go to the ends, Escape closes it and gives the focus back to the
// button that opened it, and Tab closes it and goes on from that button.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";
import { flushSync } from "react-dom";
import { isTabKey } from "./keyboard";

export type MenuOptions = {
  open: boolean;
  menuRef: RefObject<HTMLElement | null>;
  // The element that opened the menu, or a ref to it.
  trigger: HTMLElement | RefObject<HTMLElement | null> | null;
  onClose: () => void;
};

function menuItems(menu: HTMLElement): HTMLElement[] {
  return [...menu.querySelectorAll<HTMLElement>('[role="menuitem"]:not(:disabled)')];
}

function nextMenuItem(items: HTMLElement[], active: Element | null, key: string): HTMLElement | undefined {
  if (items.length === 0) return undefined;
  const at = items.findIndex((item) => item === active);
  if (key === "ArrowDown") return items[(at + 1) % items.length];
  if (key === "ArrowUp") return items[at <= 0 ? items.length - 1 : at - 1];
  if (key === "Home") return items[0];
  if (key === "End") return items[items.length - 1];
  return undefined;
}

// Gives the menu element's key-down handler.
export function useMenu({ open, menuRef, trigger, onClose }: MenuOptions) {
  const latest = useRef({ trigger, onClose });
  useEffect(() => {
    latest.current = { trigger, onClose };
  });

  useEffect(() => {
    if (open && menuRef.current) menuItems(menuRef.current)[0]?.focus();
  }, [open, menuRef]);

  useEffect(() => {
    if (!open) return;
    // On the document: Escape and Tab close the menu wherever the focus is.
    const onKey = (event: KeyboardEvent) => {
      const tab = isTabKey(event);
      if (event.key !== "Escape" && !tab) return;
      const { trigger, onClose } = latest.current;
      const opener = trigger && "current" in trigger ? trigger.current : trigger;
      const active = document.activeElement;
      const inMenu = active instanceof Node && menuRef.current?.contains(active) === true;
      if (tab) {
        // Tab goes on from the opener, as from the place the menu stands for; the menu is gone first, so that
        // the engine's move does not land in it.
        if (inMenu) opener?.focus();
        flushSync(onClose);
        return;
      }
      onClose();
      opener?.focus();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open, menuRef]);

  return (event: ReactKeyboardEvent<HTMLElement>) => {
    const next = nextMenuItem(menuItems(event.currentTarget), document.activeElement, event.key);
    if (!next) return;
    event.preventDefault();
    next.focus();
  };
}
