// What every tab of one showing of the settings dialog shares: the tab shown, the one notice, the
// session and the dialog's end. Each tab keeps its own store beside it and writes the notice here.
import { createStore, type Store } from "../shared/store";
import type { CurrentUser } from "../client/records";

export type SettingsTab = "account" | "connection" | "apps" | "workspace" | "chat" | "speech";
export type AppsTab = "managed" | "mcp";

export type SettingsFrameState = {
  tab: SettingsTab;
  appsTab: AppsTab;
  error: string;
  success: string;
};

export type SettingsNotice = Pick<SettingsFrameState, "error" | "success">;

export type SettingsSession = { accessToken: string | null; updateCurrentUser: (user: CurrentUser | null) => void };

export type SettingsFrame = {
  readonly store: Store<SettingsFrameState>;
  session: SettingsSession;
  closed: boolean;
  // The integration statuses are read once per access token: the token's generation and the request in flight.
  generation: number;
  statusRequest: Promise<void> | null;
};

export const clearedNotice: SettingsNotice = { error: "", success: "" };

export function createSettingsFrame(tab: SettingsTab): SettingsFrame {
  return {
    store: createStore<SettingsFrameState>({ tab, appsTab: "managed", ...clearedNotice }, { ownedByComponent: true }),
    session: { accessToken: null, updateCurrentUser: () => {} },
    closed: false,
    generation: 0,
    statusRequest: null,
  };
}

// A change to a tab's store, whose notice texts go to the frame; nothing changes once the dialog is closed.
export function updaterOf<S>(frame: SettingsFrame, store: Store<S>): (change: Partial<S & SettingsNotice>) => void {
  return (change) => {
    if (frame.closed) return;
    const { error, success, ...own } = change as Partial<SettingsNotice> & Partial<S>;
    if (Object.keys(own).length > 0) store.setState((state) => ({ ...state, ...own }));
    if (error === undefined && success === undefined) return;
    frame.store.setState((state) => ({
      ...state,
      ...(error === undefined ? {} : { error }),
      ...(success === undefined ? {} : { success }),
    }));
  };
}

// As updaterOf, for work started under the current access token: once the token changes (the generation
// moves on), what the work brings back belongs to the old session and is dropped.
export function sessionUpdaterOf<S>(
  frame: SettingsFrame,
  store: Store<S>,
): (change: Partial<S & SettingsNotice>) => void {
  const generation = frame.generation;
  const update = updaterOf(frame, store);
  return (change) => {
    if (generation === frame.generation) update(change);
  };
}

export function selectTab(frame: SettingsFrame, tab: SettingsTab): void {
  updaterOf(frame, frame.store)({ tab, ...clearedNotice });
}

export function selectAppsTab(frame: SettingsFrame, appsTab: AppsTab): void {
  updaterOf(frame, frame.store)({ appsTab });
}
