// Props for rendering the signed-in layout on its own, each callback a spy.
import { vi } from "vitest";
import { closedDocumentReader } from "../../knowledge/useDocumentReader";
import type { AppOutletContext } from "../../shared/appOutletContext";
import type { AppLayoutProps } from "../AppLayout";

export function layoutProps(overrides: Partial<AppLayoutProps> = {}): AppLayoutProps {
  return {
    accessToken: "token",
    healthRoot: null,
    activeChatConversationId: null,
    activeChatProjectTarget: null,
    chatConversations: [],
    chatProjects: [],
    conversationIdToKey: {},
    conversationSidebarStatuses: {},
    currentUserName: "Demo User",
    currentUserRole: "admin",
    documentReader: closedDocumentReader,
    emailComposer: { status: "closed", drafts: [], activeIndex: 0, edits: {}, error: "" },
    isBusy: false,
    isLoadingChatHistory: false,
    knowledgeEvent: null,
    outletContext: {} as AppOutletContext,
    projectCreationRequestId: 0,
    sidebarApplications: [],
    themeMode: "light",
    onCloseDocumentReader: vi.fn(),
    onCloseEmailComposer: vi.fn(),
    onCreateChatProject: vi.fn(),
    onDeleteChatConversation: vi.fn(),
    onDeleteChatProject: vi.fn(async () => {}),
    onDocumentRemoteUpdate: vi.fn(),
    onLogout: vi.fn(),
    onMoveChatConversation: vi.fn(),
    onNewChat: vi.fn(),
    onOpenChatConversation: vi.fn(),
    onOpenDocument: vi.fn(),
    onOpenSettings: vi.fn(),
    onOpenUserManagement: vi.fn(),
    onOpenWikiTarget: vi.fn(),
    onRemoveSidebarApplication: vi.fn(async () => {}),
    onRenameChatConversation: vi.fn(),
    onRenameChatProject: vi.fn(),
    onSelectChatProjectTarget: vi.fn(),
    onStartChatProjectCreate: vi.fn(),
    onToggleTheme: vi.fn(),
    onWindowDrag: vi.fn(),
    ...overrides,
  };
}
