// The chat projects as the page uses them: chatProjectsStore read through a hook, with the server calls
// that change it.
import { useCallback, useLayoutEffect, useRef, type MutableRefObject } from "react";
import type { NavigateFunction } from "react-router";
import { formatErrorMessage } from "../shared/errorMessage";
import type { ChatProject } from "../client/records";
import { chatProjectCreate, chatProjectDelete, chatProjectList, chatProjectUpdate } from "../client/wrappers/chat";
import { getAccessToken, setAppError, setBusy } from "../shared/session";
import { shallowEqual, useStore } from "../shared/useStore";
import {
  applyProjectStep,
  chatProjectsStore,
  getActiveChatProjectTarget,
  projectSteps,
  resetChatProjects,
  selectChatProjectTarget,
  type ChatProjectsState,
  type ChatProjectTarget,
} from "./chatProjectsStore";

export type { ChatProject };
export type { ChatProjectTarget } from "./chatProjectsStore";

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

// The latest target, read from the store whenever it is asked for.
const activeChatProjectTargetRef: MutableRefObject<ChatProjectTarget> = {
  get current() {
    return getActiveChatProjectTarget();
  },
  set current(target) {
    selectChatProjectTarget(target);
  },
};

const selectProjects = ({ chatProjects, activeChatProjectTarget, projectCreationRequestId }: ChatProjectsState) => ({
  chatProjects,
  activeChatProjectTarget,
  projectCreationRequestId,
});

export function useChatProjects(options: ChatProjectsOptions): ChatProjectsHook {
  const { chatProjects, activeChatProjectTarget, projectCreationRequestId } = useStore(
    chatProjectsStore,
    selectProjects,
    shallowEqual,
  );
  // The latest options, so that the actions keep one identity across renders.
  const optionsRef = useRef(options);
  useLayoutEffect(() => {
    optionsRef.current = options;
  });
  const services = (): ChatProjectServices => ({ ...defaultServices, ...optionsRef.current.services });
  const session = (): ChatProjectSessionAccess => ({ ...sharedSession, ...optionsRef.current.session });

  const refreshChatProjects = useCallback(async (accessToken?: string | null) => {
    const token = accessToken === undefined ? session().accessToken() : accessToken;
    if (!token) return;
    try {
      const projects = await services().list(token);
      applyProjectStep(projectSteps.listed, Array.isArray(projects) ? projects : []);
    } catch (error) {
      session().setAppError(formatErrorMessage(error));
    }
  }, []);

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
      applyProjectStep(projectSteps.saved, project);
      selectChatProjectTarget(project.id);
      optionsRef.current.resetDocumentReader();
    },
    [busyWith],
  );

  const handleRenameChatProject = useCallback(
    async (projectId: string, name: string) => {
      const project = await busyWith("Log in before renaming a project.", (token) =>
        services().update(token, projectId, name),
      );
      applyProjectStep(projectSteps.saved, project);
    },
    [busyWith],
  );

  const deleteChatProjectOnly = useCallback(
    async (projectId: string) => {
      await busyWith("Log in before deleting a project.", (token) => services().remove(token, projectId));
      applyProjectStep(projectSteps.removed, projectId);
    },
    [busyWith],
  );

  const handleStartChatProjectCreate = useCallback(() => {
    optionsRef.current.resetDocumentReader();
    applyProjectStep(projectSteps.creationRequested);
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
