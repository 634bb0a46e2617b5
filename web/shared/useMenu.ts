// The keyboard of the page's menus: the menu takes the focus on its first item when it opens, the arrow
// keys walk the items round, Home and End go to the ends, and Escape closes it and gives the focus back
// to the button that opened it.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type RefObject } from "react";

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
    // On the document: Escape closes the menu wherever the focus is.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      const { trigger, onClose } = latest.current;
      onClose();
      const opener = trigger && "current" in trigger ? trigger.current : trigger;
      opener?.focus();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open]);

  return (event: ReactKeyboardEvent<HTMLElement>) => {
    const next = nextMenuItem(menuItems(event.currentTarget), document.activeElement, event.key);
    if (!next) return;
    event.preventDefault();
    next.focus();
  };
}
