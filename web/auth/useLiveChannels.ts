// Keeps the signed-in session's channels open while the page is mounted, and publishes the knowledge
// events they hear one render at a time.
import { useEffect } from "react";
import { useStore } from "../shared/useStore";
import {
  liveChannelsStore,
  releaseKnowledgeEvent,
  startLiveChannels,
  type LiveChannelOpeners,
  type LiveChannelsState,
} from "./liveChannelsStore";

const selectPending = (state: LiveChannelsState) => state.pendingKnowledgeEvents;

export function useLiveChannels({ openChatConnectionMonitor, openKnowledgeEventSocket }: LiveChannelOpeners): void {
  useEffect(
    () => startLiveChannels({ openChatConnectionMonitor, openKnowledgeEventSocket }),
    [openChatConnectionMonitor, openKnowledgeEventSocket],
  );
  const pending = useStore(liveChannelsStore, selectPending);
  useEffect(() => {
    if (pending.length > 0) releaseKnowledgeEvent();
  }, [pending]);
}
