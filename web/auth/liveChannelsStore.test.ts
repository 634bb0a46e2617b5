import { describe, expect, it, vi } from "vitest";
import { sessionStore, setConfiguredBaseUrl, setSignedIn } from "../shared/session";
import {
  liveChannelsStore,
  releaseKnowledgeEvent,
  startLiveChannels,
  wantedChannels,
  type LiveChannelOpeners,
} from "./liveChannelsStore";

const user = { id: "u1", email: "ada@example.com", full_name: "Ada", role: "member", is_active: true, created_at: "t" };
const server = "http://127.0.0.1:8000";

describe("wantedChannels", () => {
  it.each([
    ["signed out", { accessToken: null, currentUser: null, configuredBaseUrl: server }, null, null],
    ["signed in to a server", { accessToken: "kat", currentUser: user, configuredBaseUrl: server }, "kat", "kat"],
    // Back on the server form the login stays: the knowledge channel with it, the monitor not.
    ["editing the server", { accessToken: "kat", currentUser: user, configuredBaseUrl: null }, "kat", null],
    ["token without a user", { accessToken: "kat", currentUser: null, configuredBaseUrl: server }, "kat", null],
  ])("%s", (_name, session, knowledge, monitor) => {
    expect(wantedChannels(session)).toEqual({ knowledge, monitor });
  });
});

function fakeOpeners() {
  const handlers: { monitor?: Parameters<NonNullable<LiveChannelOpeners["openChatConnectionMonitor"]>>[1] } & {
    knowledge?: Parameters<NonNullable<LiveChannelOpeners["openKnowledgeEventSocket"]>>[1];
  } = {};
  const closeMonitor = vi.fn();
  const closeKnowledge = vi.fn();
  const openers = {
    openChatConnectionMonitor: vi.fn((_token: string, h: NonNullable<typeof handlers.monitor>) => {
      handlers.monitor = h;
      return closeMonitor;
    }),
    openKnowledgeEventSocket: vi.fn((_token: string, h: NonNullable<typeof handlers.knowledge>) => {
      handlers.knowledge = h;
      return closeKnowledge;
    }),
  };
  return { openers, handlers, closeMonitor, closeKnowledge };
}

describe("startLiveChannels", () => {
  it("opens the channels once per token and closes them as the session changes", () => {
    const { openers, handlers, closeMonitor, closeKnowledge } = fakeOpeners();
    const stop = startLiveChannels(openers);
    expect(openers.openKnowledgeEventSocket).not.toHaveBeenCalled();

    setConfiguredBaseUrl(server);
    setSignedIn("kat_1", user);
    expect(openers.openKnowledgeEventSocket).toHaveBeenCalledTimes(1);
    expect(openers.openChatConnectionMonitor).toHaveBeenCalledWith("kat_1", expect.anything());
    handlers.monitor!.onConnectionStatus({ state: "connected" });
    expect(liveChannelsStore.getSnapshot().connectionStatus).toEqual({ state: "connected" });

    // Another change of the session leaves open channels alone.
    sessionStore.setState((state) => ({ ...state, appError: "x" }));
    expect(openers.openKnowledgeEventSocket).toHaveBeenCalledTimes(1);

    setConfiguredBaseUrl(null);
    expect(closeMonitor).toHaveBeenCalledTimes(1);
    expect(closeKnowledge).not.toHaveBeenCalled();
    expect(liveChannelsStore.getSnapshot().connectionStatus).toBeNull();

    setSignedIn("kat_2", user);
    expect(closeKnowledge).toHaveBeenCalledTimes(1);
    expect(openers.openKnowledgeEventSocket).toHaveBeenLastCalledWith("kat_2", expect.anything());

    stop();
    expect(closeKnowledge).toHaveBeenCalledTimes(2);
    setConfiguredBaseUrl(server);
    expect(openers.openChatConnectionMonitor).toHaveBeenCalledTimes(1);
  });

  it("publishes knowledge events one at a time, sync requests in their place, and drops them on close", () => {
    const { openers, handlers } = fakeOpeners();
    const stop = startLiveChannels(openers);
    setSignedIn("kat_1", user);
    handlers.knowledge!.onEvent!({ event_id: 4 } as never);
    handlers.knowledge!.onSyncRequired!();
    handlers.knowledge!.onEvent!({ event_id: 5 } as never);

    const seen: unknown[] = [];
    for (let i = 0; i < 3; i++) {
      releaseKnowledgeEvent();
      seen.push(sessionStore.getSnapshot().knowledgeEvent);
    }
    expect(seen).toEqual([{ event_id: 4 }, null, { event_id: 5 }]);

    handlers.knowledge!.onEvent!({ event_id: 6 } as never);
    setSignedIn(null, null);
    expect(liveChannelsStore.getSnapshot().pendingKnowledgeEvents).toEqual([]);
    stop();
  });
});
