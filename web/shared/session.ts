// The session as every area sees it: the access token, signed-in user and server in use (written
// only by the session controller in auth/), the latest knowledge event, the page-wide error and busy flag, and
// the active chat key. Areas read it through useSession and never receive these as options.
//
// Signals, each heard by its subscribers in the order they subscribed:
// - sessionEnded: the session's data must go (sign-out, or no access token, at start too). Each area
//   clears its own data: the module stores subscribe when they are made (projects; document readers:
//   clear stored, reset), the hooks that hold state while mounted (chat: abort generations, reset
//   threads; e-mail drafts) through useSessionEnd.
// - loginEnded: the signed-in user's login ended (sign-out, or a session that expired), never at start:
//   what the page keeps in storage for that user goes with it (the file browser's open file and scroll
//   positions, the chat sidebar's expanded projects).
// - loginRequested: an operation needs a signed-in user; the session controller opens the sign-in dialog.
// - serverEditing: the user went back to the connect screen; areas drop what they show of the server.
import type { CurrentUser } from "../client/records";
import type { KnowledgeEvent } from "./knowledgeEvent";
import { createSignal, createStore } from "./store";

export type SessionState = {
  accessToken: string | null;
  currentUser: CurrentUser | null;
  // The server address in use (origin form), or null while none is.
  configuredBaseUrl: string | null;
  // The latest valid event of the knowledge events channel, or null after "sync_required".
  knowledgeEvent: KnowledgeEvent | null;
  appError: string;
  // A page-wide operation (connect, sign-in, registration) is running.
  isBusy: boolean;
  // The key of the chat thread on screen ("local:<uuid>" or "conversation:<id>"), or none.
  activeChatKey: string | null;
};

const initialSession: SessionState = {
  accessToken: null,
  currentUser: null,
  configuredBaseUrl: null,
  knowledgeEvent: null,
  appError: "",
  isBusy: false,
  activeChatKey: null,
};

export const sessionStore = createStore<SessionState>(initialSession);

export const sessionEnded = createSignal<void>();
export const loginEnded = createSignal<void>();
export const loginRequested = createSignal<void>();
export const serverEditing = createSignal<void>();

export function getAccessToken(): string | null {
  return sessionStore.getSnapshot().accessToken;
}

function update<K extends keyof SessionState>(key: K, value: SessionState[K]): void {
  sessionStore.setState((state) => (Object.is(state[key], value) ? state : { ...state, [key]: value }));
}

export function setAppError(message: string): void {
  update("appError", message);
}

export function setBusy(busy: boolean): void {
  update("isBusy", busy);
}

export function setActiveChatKey(chatKey: string | null): void {
  update("activeChatKey", chatKey);
}

export function setKnowledgeEvent(event: KnowledgeEvent | null): void {
  update("knowledgeEvent", event);
}

// Replaces the signed-in user's record (the account settings save a new name through it).
export function setCurrentUser(user: CurrentUser | null): void {
  update("currentUser", user);
}

// The session controller's write of a new login or of its end.
export function setSignedIn(accessToken: string | null, user: CurrentUser | null): void {
  sessionStore.setState((state) =>
    state.accessToken === accessToken && state.currentUser === user
      ? state
      : { ...state, accessToken, currentUser: user },
  );
}

export function setConfiguredBaseUrl(baseUrl: string | null): void {
  update("configuredBaseUrl", baseUrl);
}

// Puts the message into the page error and asks for the sign-in dialog.
export function requireLogin(message: string): void {
  setAppError(message);
  loginRequested.emit();
}

export function endSession(): void {
  sessionEnded.emit();
}

export function onSessionEnd(listener: () => void): () => void {
  return sessionEnded.subscribe(listener);
}

export function endLogin(): void {
  loginEnded.emit();
}

export function onLoginEnd(listener: () => void): () => void {
  return loginEnded.subscribe(listener);
}

export function onServerEditing(listener: () => void): () => void {
  return serverEditing.subscribe(listener);
}
