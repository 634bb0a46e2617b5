// The chat projects of the signed-in user and the project that new chats go into. The chat controller
// reads the target from here; the list and the target go when the session ends.
import type { ChatProject } from "../client/records";
import { onLoginEnd, onSessionEnd } from "../shared/session";
import { createStore } from "../shared/store";
import { expandedGroupsKey, sortProjects } from "./sidebar/sidebarRules";

// A project id, "unfiled", or null while nothing is chosen.
export type ChatProjectTarget = string | null;

export type ChatProjectsState = {
  chatProjects: ChatProject[];
  activeChatProjectTarget: ChatProjectTarget;
  // Counts the requests to start creating a project; the sidebar opens its name field on each.
  projectCreationRequestId: number;
};

const initialProjects: ChatProjectsState = {
  chatProjects: [],
  activeChatProjectTarget: null,
  projectCreationRequestId: 0,
};

export const projectSteps = {
  listed: (state: ChatProjectsState, projects: ChatProject[]): ChatProjectsState => ({
    ...state,
    chatProjects: projects,
  }),
  // A created or renamed project takes its place in the sorted list.
  saved: (state: ChatProjectsState, project: ChatProject): ChatProjectsState => ({
    ...state,
    chatProjects: sortProjects([...state.chatProjects.filter((candidate) => candidate.id !== project.id), project]),
  }),
  // A deleted project that was the target leaves new chats unfiled.
  removed: (state: ChatProjectsState, projectId: string): ChatProjectsState => ({
    ...state,
    chatProjects: state.chatProjects.filter((project) => project.id !== projectId),
    activeChatProjectTarget: state.activeChatProjectTarget === projectId ? "unfiled" : state.activeChatProjectTarget,
  }),
  targetSelected: (state: ChatProjectsState, target: ChatProjectTarget): ChatProjectsState =>
    state.activeChatProjectTarget === target ? state : { ...state, activeChatProjectTarget: target },
  creationRequested: (state: ChatProjectsState): ChatProjectsState => ({
    ...state,
    projectCreationRequestId: state.projectCreationRequestId + 1,
  }),
  // The session ended: no list and no target; the request counter keeps counting.
  cleared: (state: ChatProjectsState): ChatProjectsState => ({
    ...state,
    chatProjects: [],
    activeChatProjectTarget: null,
  }),
};

export const chatProjectsStore = createStore<ChatProjectsState>(initialProjects);

export function applyProjectStep<A extends unknown[]>(
  step: (state: ChatProjectsState, ...args: A) => ChatProjectsState,
  ...args: A
): void {
  chatProjectsStore.setState((state) => step(state, ...args));
}

export function getActiveChatProjectTarget(): ChatProjectTarget {
  return chatProjectsStore.getSnapshot().activeChatProjectTarget;
}

export function selectChatProjectTarget(target: ChatProjectTarget): void {
  applyProjectStep(projectSteps.targetSelected, target);
}

export function resetChatProjects(): void {
  applyProjectStep(projectSteps.cleared);
}

onSessionEnd(resetChatProjects);

// The sidebar's expanded groups name this user's projects: they go with the login, not with every session
// end (a page load starts without one, and the expansion outlives a reload).
export function forgetExpandedGroups(): void {
  try {
    window.localStorage.removeItem(expandedGroupsKey);
  } catch {
    // Storage refused: nothing was kept either.
  }
}

onLoginEnd(forgetExpandedGroups);
