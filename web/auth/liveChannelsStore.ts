// The channels that stay open while someone is signed in: the chat connection monitor and the knowledge
// events channel. They open and close as the shared session's token, user and server change; the monitor's
// status and the knowledge events not yet published wait here.
import type { ConnectionStatus } from "../shared/connectionStatus";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import { sessionStore, setKnowledgeEvent, type SessionState } from "../shared/session";
import { createStore } from "../shared/store";

// Each opener returns the function that closes what it opened.
export type OpenChatConnectionMonitor = (
  accessToken: string,
  handlers: { onConnectionStatus: (status: ConnectionStatus) => void },
) => () => void;
export type OpenKnowledgeEventSocket = (
  accessToken: string,
  handlers: {
    onEvent?: (event: KnowledgeEvent) => void;
    onSyncRequired?: () => void;
    onError?: (message: string) => void;
  },
) => () => void;

export type LiveChannelOpeners = {
  openChatConnectionMonitor?: OpenChatConnectionMonitor;
  openKnowledgeEventSocket?: OpenKnowledgeEventSocket;
};

export type LiveChannelsState = {
  // The monitor's last status; null while it is closed.
  connectionStatus: ConnectionStatus;
  // Knowledge events heard but not yet published to the session, oldest first; null is a sync request.
  pendingKnowledgeEvents: readonly (KnowledgeEvent | null)[];
};

export const liveChannelsStore = createStore<LiveChannelsState>({ connectionStatus: null, pendingKnowledgeEvents: [] });

// The token each channel should be open with, or null when it should be closed: the knowledge channel
// while there is an access token, the monitor while signed in to a server in use.
export function wantedChannels(session: Pick<SessionState, "accessToken" | "currentUser" | "configuredBaseUrl">): {
  knowledge: string | null;
  monitor: string | null;
} {
  const { accessToken, currentUser, configuredBaseUrl } = session;
  return {
    knowledge: accessToken,
    monitor: accessToken && currentUser && configuredBaseUrl ? accessToken : null,
  };
}

function setConnectionStatus(status: ConnectionStatus): void {
  liveChannelsStore.setState((state) =>
    state.connectionStatus === status ? state : { ...state, connectionStatus: status },
  );
}

function queueKnowledgeEvent(event: KnowledgeEvent | null): void {
  liveChannelsStore.setState((state) => ({
    ...state,
    pendingKnowledgeEvents: [...state.pendingKnowledgeEvents, event],
  }));
}

function dropPendingKnowledgeEvents(): void {
  liveChannelsStore.setState((state) =>
    state.pendingKnowledgeEvents.length === 0 ? state : { ...state, pendingKnowledgeEvents: [] },
  );
}

// Publishes the oldest pending knowledge event to the session. Consumers act when the latest event
// changes, so the page publishes one per render (useLiveChannels): two frames of one tick would otherwise
// land in one render and the first would never be seen.
export function releaseKnowledgeEvent(): void {
  const [next, ...rest] = liveChannelsStore.getSnapshot().pendingKnowledgeEvents;
  if (next === undefined) return;
  liveChannelsStore.setState((state) => ({ ...state, pendingKnowledgeEvents: rest }));
  setKnowledgeEvent(next);
}

type OpenChannel = { token: string; close: () => void };

// Follows the session until the returned function is called, which closes whatever is open.
export function startLiveChannels(openers: LiveChannelOpeners): () => void {
  let knowledge: OpenChannel | null = null;
  let monitor: OpenChannel | null = null;

  const closeKnowledge = () => {
    knowledge?.close();
    knowledge = null;
    dropPendingKnowledgeEvents();
  };
  const closeMonitor = () => {
    monitor?.close();
    monitor = null;
    setConnectionStatus(null);
  };

  const follow = () => {
    const wanted = wantedChannels(sessionStore.getSnapshot());
    if ((knowledge?.token ?? null) !== wanted.knowledge) {
      closeKnowledge();
      const open = openers.openKnowledgeEventSocket;
      if (wanted.knowledge && open) {
        const token = wanted.knowledge;
        knowledge = {
          token,
          close: open(token, { onEvent: queueKnowledgeEvent, onSyncRequired: () => queueKnowledgeEvent(null) }),
        };
      }
    }
    if ((monitor?.token ?? null) !== wanted.monitor) {
      closeMonitor();
      const open = openers.openChatConnectionMonitor;
      if (wanted.monitor && open) {
        const token = wanted.monitor;
        monitor = { token, close: open(token, { onConnectionStatus: setConnectionStatus }) };
      }
    }
  };

  follow();
  const unsubscribe = sessionStore.subscribe(follow);
  return () => {
    unsubscribe();
    closeKnowledge();
    closeMonitor();
  };
}
