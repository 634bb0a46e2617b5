import { MoreHorizontal } from "lucide-react";
import type { ReactNode } from "react";
import { FloatingMenu, type OpenMenu } from "./FloatingMenu";

// A row's options button and its floating menu: Rename first, Delete last, the row's own items between.
export function RowMenu(props: {
  name: string;
  menu: OpenMenu | null;
  width: number;
  onToggle: (trigger: HTMLElement) => void;
  onClose: () => void;
  onRename: () => void;
  onDelete: (opener: HTMLElement) => void;
  children?: ReactNode;
}) {
  const { menu, onClose } = props;
  const choose = (action: () => void) => () => {
    onClose();
    action();
  };
  return (
    <>
      <button
        type="button"
        className="sidebar-menu-trigger"
        aria-label={`Options for ${props.name}`}
        aria-haspopup="menu"
        aria-expanded={menu !== null}
        onClick={(event) => props.onToggle(event.currentTarget)}
      >
        <MoreHorizontal size={14} aria-hidden="true" />
      </button>
      {menu ? (
        <FloatingMenu menu={menu} label={`${props.name} actions`} width={props.width} onClose={onClose}>
          <button type="button" role="menuitem" onClick={choose(props.onRename)}>
            Rename
          </button>
          {props.children}
          <button type="button" role="menuitem" className="danger" onClick={choose(() => props.onDelete(menu.trigger))}>
            Delete
          </button>
        </FloatingMenu>
      ) : null}
    </>
  );
}
