// A row's menu, drawn over the page beside its trigger and kept in view as the window resizes or scrolls.
import { useEffect, useReducer, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useMenu } from "../../shared/useMenu";
import { placeMenu, type MenuPlacement } from "./sidebarRules";

export type OpenMenu = { kind: "project" | "conversation"; id: string; trigger: HTMLElement; height: number };

export function FloatingMenu(props: {
  menu: OpenMenu;
  label: string;
  width: number;
  onClose: () => void;
  children: ReactNode;
}) {
  const { menu, width, onClose } = props;
  const ref = useRef<HTMLDivElement>(null);
  // Resizes and scrolls only ask for a new render; the placement is read from the trigger each time.
  const [, place] = useReducer((count: number) => count + 1, 0);
  const placement: MenuPlacement = placeMenu(menu.trigger.getBoundingClientRect(), width, menu.height, {
    width: window.innerWidth,
    height: window.innerHeight,
  });
  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (ref.current?.contains(target) || menu.trigger.contains(target)) return;
      onClose();
    };
    document.addEventListener("pointerdown", onPointer);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [menu, onClose, place]);
  const onMenuKeyDown = useMenu({ open: true, menuRef: ref, trigger: menu.trigger, onClose });

  return createPortal(
    <div
      ref={ref}
      className={placement.upward ? "sidebar-floating-menu upward" : "sidebar-floating-menu"}
      role="menu"
      aria-label={props.label}
      onKeyDown={onMenuKeyDown}
      style={{ width, left: placement.left, top: placement.top, bottom: placement.bottom }}
    >
      {props.children}
    </div>,
    document.body,
  );
}
