import type { PointerEvent as ReactPointerEvent } from "react";
import { useNavigate } from "react-router";
import { ConversationSidebar, type ConversationSidebarProps } from "../chat";
import type { PinnedApplication } from "../documents";
import { AccountMenu, type AccountMenuProps } from "./AccountMenu";
import { ApplicationRail, type RailPage } from "./ApplicationRail";
import { BrandMark } from "../shared/BrandMark";
import "./AppSidebar.css";

export type AppSidebarProps = {
  accountMenu: AccountMenuProps;
  conversations: Omit<ConversationSidebarProps, "isBusy">;
  isBusy: boolean;
  activeApplicationId: string | null;
  applications: readonly PinnedApplication[];
  railMode: boolean;
  isFilesRoute: boolean;
  isAdminRoute: boolean;
  hasActiveApplication: boolean;
  onCloseDocumentReader: () => void;
  onRemoveSidebarApplication: (applicationId: string) => Promise<void> | void;
  onSidebarResizeStart: (event: ReactPointerEvent) => void;
};

export function AppSidebar(props: AppSidebarProps) {
  const navigate = useNavigate();
  const activePage: RailPage | null = props.isAdminRoute ? null : props.isFilesRoute ? "files" : "chat";
  const showConversations = !props.hasActiveApplication && !props.isAdminRoute && activePage === "chat";

  const openApplication = (application: PinnedApplication) => {
    props.onCloseDocumentReader();
    navigate(`/dashboard/${encodeURIComponent(application.id)}`);
  };
  const removeApplication = (applicationId: string) => {
    // The store puts a refused removal back in place; the failure needs no more than a note.
    void Promise.resolve(props.onRemoveSidebarApplication(applicationId)).catch((error: unknown) =>
      console.warn("[korvane:shell] unable to remove pinned application", error),
    );
  };

  return (
    <aside
      className={`sidebar ${props.railMode ? "sidebar--rail" : "sidebar--chat"} sidebar--with-apps`}
      aria-label="Primary navigation"
    >
      <div className="brand-row">
        <BrandMark />
      </div>
      <ApplicationRail
        activeApplicationId={props.activeApplicationId}
        activePage={activePage}
        applications={props.applications}
        onOpenApplication={openApplication}
        onRemoveApplication={removeApplication}
        onSelectPage={(page) => navigate(page === "files" ? "/files" : "/chat")}
      />
      {showConversations ? <ConversationSidebar {...props.conversations} isBusy={props.isBusy} /> : null}
      <button
        type="button"
        className="sidebar-resize"
        aria-label="Resize sidebar"
        onPointerDown={props.onSidebarResizeStart}
      />
      <AccountMenu {...props.accountMenu} />
    </aside>
  );
}
