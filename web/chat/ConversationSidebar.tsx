// Minimal conversation list of the sidebar. The chat subsystem's sidebar replaces it.
import type { ChatConversationSummary } from "./useChatController";
import type { ChatProject, ChatProjectTarget } from "./useChatProjects";

export type ConversationSidebarProps = {
  activeChatConversationId: string | null;
  activeChatProjectTarget: ChatProjectTarget;
  chatConversations: ChatConversationSummary[];
  chatProjects: ChatProject[];
  conversationIdToKey: Record<string, string>;
  conversationSidebarStatuses: Record<string, string>;
  isBusy: boolean;
  isLoadingChatHistory: boolean;
  projectCreationRequestId: number;
  onCreateProject: (name: string) => unknown;
  onStartCreateProject: () => void;
  onDeleteConversation: (conversationId: string) => unknown;
  onDeleteProject: (projectId: string) => unknown;
  onMoveConversation: (conversationId: string, projectId: string | null) => unknown;
  onNewChat: () => void;
  onOpenChatConversation: (conversationId: string) => void;
  onRenameConversation: (conversationId: string, title: string) => unknown;
  onRenameProject: (projectId: string, name: string) => unknown;
  onSelectProjectTarget: (target: ChatProjectTarget) => void;
};

export function ConversationSidebar(props: ConversationSidebarProps) {
  return (
    <div className="conversation-sidebar">
      <button type="button" className="sidebar-new-chat" onClick={props.onNewChat} disabled={props.isBusy}>
        New chat
      </button>
      <ul className="conversation-list" aria-label="Chats">
        {props.chatConversations.map((conversation) => (
          <li key={conversation.id}>
            <button
              type="button"
              className={
                conversation.id === props.activeChatConversationId ? "conversation-item active" : "conversation-item"
              }
              onClick={() => props.onOpenChatConversation(conversation.id)}
            >
              {conversation.title}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
