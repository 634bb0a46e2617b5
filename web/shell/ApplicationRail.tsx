import { Folder, MessageCircle, Trash2 } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { PinnedAppIcon } from "../documents";
import type { PinnedApplication } from "../documents";
import { useMenu } from "../shared/useMenu";
import "./ApplicationRail.css";

export type RailPage = "chat" | "files";

export type ApplicationRailProps = {
  activeApplicationId: string | null;
  activePage: RailPage | null;
  applications: readonly PinnedApplication[];
  onOpenApplication: (application: PinnedApplication) => void;
  onRemoveApplication: (applicationId: string) => void;
  onSelectPage: (page: RailPage) => void;
};

// `trigger` is the application's button, which gets the focus back when Escape closes the menu.
type AppMenu = { application: PinnedApplication; x: number; y: number; trigger: HTMLElement };

// Whether a key press asks for the focused element's context menu, as a right-click does.
function asksForMenu(event: KeyboardEvent<HTMLElement>): boolean {
  return event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
}

// A pinned application's button. Its menu opens from the list item: the desktop engine sends the context-menu
// event of the Menu key and Shift+F10 to what lies at a point of the focused button, which may be the item.
function RailApplication(props: {
  application: PinnedApplication;
  active: boolean;
  onOpen: (application: PinnedApplication) => void;
  onMenu: (menu: AppMenu) => void;
}) {
  const { application } = props;
  const button = useRef<HTMLButtonElement>(null);
  const openMenu = (x: number, y: number) => {
    if (button.current) props.onMenu({ application, x, y, trigger: button.current });
  };
  return (
    <li
      onContextMenu={(event) => {
        event.preventDefault();
        openMenu(event.clientX, event.clientY);
      }}
    >
      <button
        type="button"
        ref={button}
        className={props.active ? "sidebar-app-item active" : "sidebar-app-item"}
        aria-label={`Open ${application.title}`}
        title={application.title}
        onClick={() => props.onOpen(application)}
        onKeyDown={(event) => {
          if (!asksForMenu(event)) return;
          // Handled here, the key sends no context-menu event of its own; the menu stands by the button.
          event.preventDefault();
          const box = event.currentTarget.getBoundingClientRect();
          openMenu(box.left + box.width / 2, box.top + box.height / 2);
        }}
      >
        <span className="sidebar-app-icon">
          <PinnedAppIcon icon={application.icon} size={16} strokeWidth={2} />
        </span>
        <span className="sidebar-app-title">{application.title}</span>
      </button>
    </li>
  );
}

export function ApplicationRail(props: ApplicationRailProps) {
  const [menu, setMenu] = useState<AppMenu | null>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const onMenuKeyDown = useMenu({
    open: menu !== null,
    menuRef,
    trigger: menu?.trigger ?? null,
    onClose: () => setMenu(null),
  });

  useEffect(() => {
    if (!menu) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) setMenu(null);
    };
    document.addEventListener("pointerdown", onPointerDown);
    return () => document.removeEventListener("pointerdown", onPointerDown);
  }, [menu]);

  const noApplication = props.activeApplicationId === null;
  const pageButton = (page: RailPage, label: string, title: string, icon: ReactNode) => {
    const current = props.activePage === page;
    return (
      <li>
        <button
          type="button"
          className={current && noApplication ? "sidebar-app-item active" : "sidebar-app-item"}
          aria-label={label}
          aria-pressed={current}
          title={title}
          onClick={() => props.onSelectPage(page)}
        >
          {icon}
        </button>
      </li>
    );
  };

  return (
    <nav className="sidebar-app-section" aria-label="Application Rail">
      <ul className="sidebar-app-list">
        {pageButton("chat", "Show chats", "Chats", <MessageCircle size={16} aria-hidden="true" />)}
        {pageButton("files", "Show files", "Files", <Folder size={16} aria-hidden="true" />)}
        {props.applications.length > 0 ? <li className="sidebar-app-separator" role="separator" /> : null}
        {props.applications.map((application) => (
          <RailApplication
            key={application.id}
            application={application}
            active={application.id === props.activeApplicationId}
            onOpen={props.onOpenApplication}
            onMenu={setMenu}
          />
        ))}
      </ul>
      {menu ? (
        <div
          ref={menuRef}
          className="sidebar-app-menu"
          role="menu"
          aria-label={`${menu.application.title} actions`}
          style={{ left: menu.x + 8, top: menu.y }}
          onKeyDown={onMenuKeyDown}
        >
          <button
            type="button"
            role="menuitem"
            className="sidebar-app-menu-item"
            onClick={() => {
              setMenu(null);
              props.onRemoveApplication(menu.application.id);
            }}
          >
            <Trash2 size={14} aria-hidden="true" />
            Delete
          </button>
        </div>
      ) : null}
    </nav>
  );
}
