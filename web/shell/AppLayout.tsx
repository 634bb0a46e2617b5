import { PanelRightClose } from "lucide-react";
import { useEffect, useRef, type CSSProperties, type FormEvent, type ReactNode } from "react";
import { Outlet, useLocation, useNavigate } from "react-router";
import type { ChatConversationSummary } from "../chat";
import type { ChatProject, ChatProjectTarget } from "../chat";
import type { EmailComposerState } from "../chat";
import { EmailComposerSidebar } from "../chat";
import { PinnedApplicationView } from "../documents";
import type { PinnedApplication } from "../documents";
import { DocumentReaderPanel } from "../knowledge";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import type { DocumentReaderState } from "../knowledge";
import type { AppOutletContext } from "../shared/appOutletContext";
import { AppSidebar } from "./AppSidebar";
import { keepChatScroll } from "./chatScrollKeeper";
import { DesktopFrame } from "../shared/DesktopFrame";
import {
  chooseScreen,
  clampSidebarWidth,
  railWidth,
  rightPaneDefaultWidth,
  rightPaneWidthForClientX,
  rightPaneWidthStorageKey,
  sidebarDefaultWidth,
  sidebarMinWidth,
  sidebarWidthFallbackStorageKey,
  sidebarWidthForClientX,
  sidebarWidthStorageKey,
} from "./layoutRules";
import type { ThemeMode } from "../shared/theme";
import { usePersistedPaneWidth } from "../shared/usePersistedPaneWidth";
import type { WindowDragHandler } from "../shared/windowDrag";
import "./AppLayout.css";

// What the signed-in window needs, as the gate receives it from the page root.
export type LayoutProps = {
  activeChatConversationId: string | null;
  activeChatProjectTarget: ChatProjectTarget;
  chatConversations: ChatConversationSummary[];
  chatProjects: ChatProject[];
  conversationIdToKey: Record<string, string>;
  conversationSidebarStatuses: Record<string, string>;
  currentUserName: string;
  currentUserRole: string;
  documentReader: DocumentReaderState;
  emailComposer?: EmailComposerState;
  isBusy: boolean;
  isLoadingChatHistory: boolean;
  knowledgeEvent: KnowledgeEvent | null;
  outletContext: AppOutletContext;
  projectCreationRequestId: number;
  sidebarApplications: readonly PinnedApplication[];
  themeMode: ThemeMode;
  onCloseDocumentReader: () => void;
  onCloseEmailComposer?: () => void;
  onCreateChatProject: (name: string) => unknown;
  onDeleteChatConversation: (conversationId: string) => unknown;
  onDeleteChatProject: (projectId: string) => Promise<void>;
  onDocumentRemoteUpdate: (content: string, revision: unknown) => void;
  onEmailComposerDiscard?: (draftId: string) => void;
  onEmailComposerEditField?: (draftId: string, field: string, value: string) => void;
  onEmailComposerNext?: () => void;
  onEmailComposerPrev?: () => void;
  onEmailComposerSend?: (draftId: string) => void;
  onLogout: () => void;
  onMoveChatConversation: (conversationId: string, projectId: string | null) => unknown;
  onNewChat: () => void;
  onOpenChatConversation: (conversationId: string) => void;
  onOpenDocument: (path: string) => void;
  onOpenSettings: () => void;
  onOpenUserManagement: () => void;
  onOpenWikiTarget: (target: string, basePath?: string) => void;
  onRemoveSidebarApplication: (applicationId: string) => Promise<void> | void;
  onRenameChatConversation: (conversationId: string, title: string) => unknown;
  onRenameChatProject: (projectId: string, name: string) => unknown;
  onSelectChatProjectTarget: (target: ChatProjectTarget) => void;
  onStartChatProjectCreate: () => void;
  onToggleTheme: () => void;
  onWindowDrag: WindowDragHandler;
};

export type AppLayoutProps = LayoutProps & {
  accessToken: string | null;
  healthRoot: string | null;
  children?: ReactNode;
};

// Props of the signed-out screens that the gate chooses between.
export type AuthScreenProps = {
  authConfigReady: boolean;
  authReady: boolean;
  authScreenStep: "connect" | "checking_session" | "signin";
  configuredBaseUrl: string | null;
  health: { root?: string | null } | null;
  isLoggedIn: boolean;
  isRegisterRoute: boolean;
  loginEmail: string;
  loginError: string;
  loginPassword: string;
  korvaneUrlError: string;
  korvaneUrlInput: string;
  banners: ReactNode;
  signedInChildren: ReactNode;
  // The login dialog, when it is open, over the signed-out screens.
  signedOutOverlay?: ReactNode;
  onEditKorvaneUrl: () => void;
  onOpenRegister: () => void;
  onSubmitLogin: (event: FormEvent) => void;
  onSubmitKorvaneUrl: (event: FormEvent) => void;
  onUrlChange: (url: string) => void;
  onLoginEmailChange: (email: string) => void;
  onLoginPasswordChange: (password: string) => void;
};

const noop = () => {};

export function AppLayout(props: AppLayoutProps) {
  const location = useLocation();
  const navigate = useNavigate();
  const windowRef = useRef<HTMLElement>(null);
  const screen = chooseScreen({
    pathname: location.pathname,
    applications: props.sidebarApplications,
    readerStatus: props.documentReader.status,
    composerStatus: props.emailComposer?.status ?? null,
  });

  useEffect(() => {
    if (screen.redirectToChat) navigate("/chat", { replace: true });
  }, [screen.redirectToChat, screen.dashboardId, props.sidebarApplications, navigate]);

  const sidebar = usePersistedPaneWidth({
    defaultValue: sidebarDefaultWidth,
    getValueForClientX: (x) => sidebarWidthForClientX(x, window.innerWidth),
    hostRef: windowRef,
    normalizeValue: clampSidebarWidth,
    storageKey: sidebarWidthStorageKey,
    fallbackStorageKey: sidebarWidthFallbackStorageKey,
    cssVariable: "--active-sidebar-width",
  });
  const rightPane = usePersistedPaneWidth({
    defaultValue: rightPaneDefaultWidth,
    getValueForClientX: (x) => rightPaneWidthForClientX(x, window.innerWidth),
    hostRef: windowRef,
    storageKey: rightPaneWidthStorageKey,
    cssVariable: "--document-reader-width",
  });

  const rightPaneShown = screen.showComposer || screen.showReader;
  const startRightPaneResize: typeof rightPane.startResize = (event) => {
    if (rightPaneShown) rightPane.startResize(event);
  };

  const reader = props.documentReader;
  const event = props.knowledgeEvent;
  const lastKnowledgeEventSource =
    event && reader.path !== null && event.path === reader.path ? (event.payload?.source ?? null) : null;

  const classes = ["app-window"];
  if (screen.isFilesRoute) classes.push("files-route");
  if (screen.isAdminRoute) classes.push("admin-route");
  if (rightPaneShown) classes.push("document-reader-open");
  if (sidebar.isResizing) classes.push("sidebar-resizing");
  if (rightPane.isResizing) classes.push("document-reader-resizing");
  const style = {
    "--active-sidebar-width": `${screen.railMode ? railWidth : sidebar.value}px`,
    "--chat-sidebar-width": `${sidebar.value}px`,
    "--chat-sidebar-min-width": `${sidebarMinWidth}px`,
    "--sidebar-rail-width": `${railWidth}px`,
    "--document-reader-width": `${rightPane.value}px`,
  } as CSSProperties;

  const closeRightPane = screen.showComposer ? (props.onCloseEmailComposer ?? noop) : props.onCloseDocumentReader;

  return (
    <DesktopFrame onWindowDrag={props.onWindowDrag}>
      <section ref={windowRef} className={classes.join(" ")} aria-label="Korvane intelligence hub" style={style}>
        {rightPaneShown ? (
          <div className="active-chat-toolbar" aria-label="Chat tools">
            <button
              type="button"
              className="active-chat-toolbar-button"
              aria-label={screen.showComposer ? "Close email composer" : "Collapse document reader"}
              title={screen.showComposer ? "Close email composer" : "Collapse document reader"}
              onClick={closeRightPane}
            >
              <PanelRightClose size={16} aria-hidden="true" />
            </button>
          </div>
        ) : null}
        <AppSidebar
          accountMenu={{
            currentUserName: props.currentUserName,
            currentUserRole: props.currentUserRole,
            healthRoot: props.healthRoot,
            isBusy: props.isBusy,
            onLogout: props.onLogout,
            onOpenSettings: props.onOpenSettings,
            onOpenUserManagement: props.onOpenUserManagement,
            onToggleTheme: props.onToggleTheme,
            themeMode: props.themeMode,
          }}
          conversations={{
            activeChatConversationId: props.activeChatConversationId,
            activeChatProjectTarget: props.activeChatProjectTarget,
            chatConversations: props.chatConversations,
            chatProjects: props.chatProjects,
            conversationIdToKey: props.conversationIdToKey,
            conversationSidebarStatuses: props.conversationSidebarStatuses,
            isLoadingChatHistory: props.isLoadingChatHistory,
            projectCreationRequestId: props.projectCreationRequestId,
            onNewChat: props.onNewChat,
            onOpenChatConversation: props.onOpenChatConversation,
            onCreateProject: props.onCreateChatProject,
            onStartCreateProject: props.onStartChatProjectCreate,
            onDeleteConversation: props.onDeleteChatConversation,
            onDeleteProject: props.onDeleteChatProject,
            onMoveConversation: props.onMoveChatConversation,
            onRenameConversation: props.onRenameChatConversation,
            onRenameProject: props.onRenameChatProject,
            onSelectProjectTarget: props.onSelectChatProjectTarget,
          }}
          isBusy={props.isBusy}
          activeApplicationId={screen.dashboardId}
          applications={props.sidebarApplications}
          railMode={screen.railMode}
          isFilesRoute={screen.isFilesRoute}
          isAdminRoute={screen.isAdminRoute}
          hasActiveApplication={screen.activeApplication !== null}
          onCloseDocumentReader={props.onCloseDocumentReader}
          onRemoveSidebarApplication={props.onRemoveSidebarApplication}
          onSidebarResizeStart={sidebar.startResize}
        />
        {screen.activeApplication ? (
          <PinnedApplicationView
            accessToken={props.accessToken}
            application={screen.activeApplication}
            knowledgeEvent={props.knowledgeEvent}
            onOpenChatConversation={props.onOpenChatConversation}
            onClose={() => navigate("/chat")}
          />
        ) : screen.isFilesRoute || screen.isAdminRoute ? (
          <section
            className="page-panel"
            aria-label={screen.isFilesRoute ? "File browser workspace" : "Admin workspace"}
          >
            <Outlet context={props.outletContext} />
          </section>
        ) : (
          <div className="chat-workspace">
            <section className="chat-panel" aria-label="Chat workspace">
              <Outlet context={props.outletContext} />
            </section>
            {screen.showComposer && props.emailComposer ? (
              <EmailComposerSidebar
                state={props.emailComposer}
                onClose={props.onCloseEmailComposer ?? noop}
                onNext={props.onEmailComposerNext ?? noop}
                onPrev={props.onEmailComposerPrev ?? noop}
                onEditField={props.onEmailComposerEditField ?? noop}
                onSend={props.onEmailComposerSend ?? noop}
                onDiscard={props.onEmailComposerDiscard ?? noop}
                onResizeStart={startRightPaneResize}
              />
            ) : (
              <DocumentReaderPanel
                accessToken={props.accessToken}
                isOpen={screen.showReader}
                document={reader.document}
                error={reader.error}
                path={reader.path}
                status={reader.status}
                target={reader.target}
                title={reader.title ?? null}
                view={reader.view ?? "document"}
                objectUrl={reader.objectUrl ?? null}
                contentType={reader.contentType ?? null}
                lastKnowledgeEventSource={lastKnowledgeEventSource}
                onOpenDocument={(path) => keepChatScroll(windowRef.current, () => props.onOpenDocument(path))}
                onOpenWikiTarget={(target, basePath) =>
                  keepChatScroll(windowRef.current, () => props.onOpenWikiTarget(target, basePath))
                }
                onOpenChatConversation={props.onOpenChatConversation}
                onRemoteUpdate={props.onDocumentRemoteUpdate}
                onResizeStart={startRightPaneResize}
                onWindowDrag={props.onWindowDrag}
              />
            )}
          </div>
        )}
      </section>
      {props.children}
    </DesktopFrame>
  );
}
