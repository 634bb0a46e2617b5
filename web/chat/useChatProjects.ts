// The chat projects of the signed-in user and the project that new chats go into.
import { useCallback, useLayoutEffect, useRef, useState, type MutableRefObject } from "react";
import type { NavigateFunction } from "react-router";
import { formatErrorMessage } from "../auth";
import type { ChatProject } from "../client/records";
import { chatProjectCreate, chatProjectDelete, chatProjectList, chatProjectUpdate } from "../client/service";
import { getAccessToken, setAppError, setBusy } from "../shared/session";
import { sortProjects } from "./sidebar/sidebarRules";

export type { ChatProject };

// A project id, "unfiled", or null while nothing is chosen.
export type ChatProjectTarget = string | null;

export type ChatProjectServices = {
  list: (accessToken: string) => Promise<ChatProject[]>;
  create: (accessToken: string, name: string) => Promise<ChatProject>;
  update: (accessToken: string, projectId: string, name: string) => Promise<ChatProject>;
  remove: (accessToken: string, projectId: string) => Promise<unknown>;
};

const defaultServices: ChatProjectServices = {
  list: chatProjectList,
  create: chatProjectCreate,
  update: chatProjectUpdate,
  remove: chatProjectDelete,
};

// What the hook takes of the signed-in session; the shared session store by default.
export type ChatProjectSessionAccess = {
  accessToken: () => string | null;
  setBusy: (busy: boolean) => void;
  setAppError: (message: string) => void;
};

const sharedSession: ChatProjectSessionAccess = { accessToken: getAccessToken, setBusy, setAppError };

export type ChatProjectsOptions = {
  resetDocumentReader: () => void;
  navigateHome: NavigateFunction;
  session?: Partial<ChatProjectSessionAccess>;
  services?: Partial<ChatProjectServices>;
};

export type ChatProjectsHook = {
  chatProjects: ChatProject[];
  activeChatProjectTarget: ChatProjectTarget;
  activeChatProjectTargetRef: MutableRefObject<ChatProjectTarget>;
  projectCreationRequestId: number;
  selectChatProjectTarget: (target: ChatProjectTarget) => void;
  refreshChatProjects: (accessToken?: string | null) => Promise<void>;
  resetChatProjects: () => void;
  handleCreateChatProject: (name: string) => Promise<void>;
  handleRenameChatProject: (projectId: string, name: string) => Promise<void>;
  deleteChatProjectOnly: (projectId: string) => Promise<void>;
  handleStartChatProjectCreate: () => void;
};

function withProject(projects: ChatProject[], project: ChatProject): ChatProject[] {
  return sortProjects([...projects.filter((candidate) => candidate.id !== project.id), project]);
}

export function useChatProjects(options: ChatProjectsOptions): ChatProjectsHook {
  const [chatProjects, setChatProjects] = useState<ChatProject[]>([]);
  const [activeChatProjectTarget, setTarget] = useState<ChatProjectTarget>(null);
  const activeChatProjectTargetRef = useRef<ChatProjectTarget>(null);
  const [projectCreationRequestId, setProjectCreationRequestId] = useState(0);
  // The latest options, so that the actions keep one identity across renders.
  const optionsRef = useRef(options);
  useLayoutEffect(() => {
    optionsRef.current = options;
  });
  const services = (): ChatProjectServices => ({ ...defaultServices, ...optionsRef.current.services });
  const session = (): ChatProjectSessionAccess => ({ ...sharedSession, ...optionsRef.current.session });

  const selectChatProjectTarget = useCallback((target: ChatProjectTarget) => {
    activeChatProjectTargetRef.current = target;
    setTarget(target);
  }, []);

  const refreshChatProjects = useCallback(async (accessToken?: string | null) => {
    const token = accessToken === undefined ? session().accessToken() : accessToken;
    if (!token) return;
    try {
      const projects = await services().list(token);
      setChatProjects(Array.isArray(projects) ? projects : []);
    } catch (error) {
      session().setAppError(formatErrorMessage(error));
    }
  }, []);

  const resetChatProjects = useCallback(() => {
    setChatProjects([]);
    selectChatProjectTarget(null);
  }, [selectChatProjectTarget]);

  // Runs one server change with the page busy; errors reach the caller.
  const busyWith = useCallback(async <T>(loggedOutMessage: string, run: (token: string) => Promise<T>): Promise<T> => {
    const { accessToken: currentToken, setBusy } = session();
    const accessToken = currentToken();
    if (!accessToken) throw new Error(loggedOutMessage);
    setBusy(true);
    try {
      return await run(accessToken);
    } finally {
      setBusy(false);
    }
  }, []);

  const handleCreateChatProject = useCallback(
    async (name: string) => {
      const project = await busyWith("Log in before creating a project.", (token) => {
        session().setAppError("");
        return services().create(token, name);
      });
      setChatProjects((projects) => withProject(projects, project));
      selectChatProjectTarget(project.id);
      optionsRef.current.resetDocumentReader();
    },
    [busyWith, selectChatProjectTarget],
  );

  const handleRenameChatProject = useCallback(
    async (projectId: string, name: string) => {
      const project = await busyWith("Log in before renaming a project.", (token) =>
        services().update(token, projectId, name),
      );
      setChatProjects((projects) => withProject(projects, project));
    },
    [busyWith],
  );

  const deleteChatProjectOnly = useCallback(
    async (projectId: string) => {
      await busyWith("Log in before deleting a project.", (token) => services().remove(token, projectId));
      setChatProjects((projects) => projects.filter((project) => project.id !== projectId));
      if (activeChatProjectTargetRef.current === projectId) selectChatProjectTarget("unfiled");
    },
    [busyWith, selectChatProjectTarget],
  );

  const handleStartChatProjectCreate = useCallback(() => {
    optionsRef.current.resetDocumentReader();
    setProjectCreationRequestId((id) => id + 1);
    void optionsRef.current.navigateHome("/");
  }, []);

  return {
    chatProjects,
    activeChatProjectTarget,
    activeChatProjectTargetRef,
    projectCreationRequestId,
    selectChatProjectTarget,
    refreshChatProjects,
    resetChatProjects,
    handleCreateChatProject,
    handleRenameChatProject,
    deleteChatProjectOnly,
    handleStartChatProjectCreate,
  };
}
