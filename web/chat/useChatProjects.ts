// Minimal chat projects hook: the shape the page root relies on, with no server calls yet.
// The chat subsystem's hook replaces it.
import { useCallback, useRef, useState, type MutableRefObject } from "react";
import type { NavigateFunction } from "react-router";

export type ChatProject = { id: string; name: string; user_id?: string; created_at?: string; updated_at?: string };

// A project id, "unfiled", or none.
export type ChatProjectTarget = string | null;

// The access token, the page error and the busy flag are the shared session's.
export type ChatProjectsOptions = {
  resetDocumentReader: () => void;
  navigateHome: NavigateFunction;
};

export type ChatProjectsHook = {
  chatProjects: ChatProject[];
  activeChatProjectTarget: ChatProjectTarget;
  activeChatProjectTargetRef: MutableRefObject<ChatProjectTarget>;
  projectCreationRequestId: number;
  selectChatProjectTarget: (target: ChatProjectTarget) => void;
  refreshChatProjects: (accessToken: string) => Promise<void>;
  resetChatProjects: () => void;
  handleCreateChatProject: (name: string) => Promise<void>;
  handleRenameChatProject: (projectId: string, name: string) => Promise<void>;
  deleteChatProjectOnly: (projectId: string) => Promise<void>;
  handleStartChatProjectCreate: () => void;
};

const nothingLater = async () => {};

export function useChatProjects({ resetDocumentReader, navigateHome }: ChatProjectsOptions): ChatProjectsHook {
  const [chatProjects, setChatProjects] = useState<ChatProject[]>([]);
  const [activeChatProjectTarget, setTarget] = useState<ChatProjectTarget>(null);
  const activeChatProjectTargetRef = useRef<ChatProjectTarget>(null);
  const [projectCreationRequestId, setProjectCreationRequestId] = useState(0);

  const selectChatProjectTarget = useCallback((target: ChatProjectTarget) => {
    activeChatProjectTargetRef.current = target;
    setTarget(target);
  }, []);
  const resetChatProjects = useCallback(() => {
    setChatProjects([]);
    selectChatProjectTarget(null);
  }, [selectChatProjectTarget]);
  const deleteChatProjectOnly = useCallback(
    async (projectId: string) => {
      setChatProjects((projects) => projects.filter((project) => project.id !== projectId));
      if (activeChatProjectTargetRef.current === projectId) selectChatProjectTarget("unfiled");
    },
    [selectChatProjectTarget],
  );
  const handleStartChatProjectCreate = useCallback(() => {
    resetDocumentReader();
    setProjectCreationRequestId((id) => id + 1);
    navigateHome("/");
  }, [navigateHome, resetDocumentReader]);

  return {
    chatProjects,
    activeChatProjectTarget,
    activeChatProjectTargetRef,
    projectCreationRequestId,
    selectChatProjectTarget,
    refreshChatProjects: nothingLater,
    resetChatProjects,
    handleCreateChatProject: nothingLater,
    handleRenameChatProject: nothingLater,
    deleteChatProjectOnly,
    handleStartChatProjectCreate,
  };
}
