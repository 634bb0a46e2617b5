import { Folder, MessageCircle, Trash2 } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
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
          <li key={application.id}>
            <button
              type="button"
              className={application.id === props.activeApplicationId ? "sidebar-app-item active" : "sidebar-app-item"}
              aria-label={`Open ${application.title}`}
              title={application.title}
              onClick={() => props.onOpenApplication(application)}
              onContextMenu={(event) => {
                event.preventDefault();
                setMenu({ application, x: event.clientX, y: event.clientY, trigger: event.currentTarget });
              }}
            >
              <span className="sidebar-app-icon">
                <PinnedAppIcon icon={application.icon} size={16} strokeWidth={2} />
              </span>
              <span className="sidebar-app-title">{application.title}</span>
            </button>
          </li>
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
