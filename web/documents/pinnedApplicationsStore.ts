// The pinned applications of each signed-in instance (user and server), with optimistic pin and unpin.
import { pinnedAppsDelete, pinnedAppsList, pinnedAppsUpsert } from "../client/wrappers/pinnedApps";
import type * as records from "../client/records";
import type { AsServed } from "../client/records";
import { createStore } from "../shared/store";

export type PinnedApplication = {
  id: string;
  documentId: string | null;
  path: string;
  title: string;
  icon: string;
  position: number;
};

export type PinnedApplicationDto = AsServed<records.PinnedApplicationDto>;

export const defaultPinnedIcon = "layout-dashboard";
const legacyListKey = "korvane.sidebarApplications";
const migratedAtKey = "korvane.pinnedApplications.migratedAt.v1";
const optimisticPrefix = "__optimistic__";

export type PinnedApplicationsState = {
  lists: ReadonlyMap<string, PinnedApplication[]>;
  instanceId: string | null;
  accessToken: string | null;
};

export const pinnedApplicationsStore = createStore<PinnedApplicationsState>(() => ({
  lists: new Map(),
  instanceId: null,
  accessToken: null,
}));

// An optimistic pin's upsert, so that unpinning it can wait for the stored id.
const pendingPins = new Map<string, Promise<PinnedApplication>>();
const empty: PinnedApplication[] = [];

function listOf(instanceId: string): PinnedApplication[] {
  return pinnedApplicationsStore.getSnapshot().lists.get(instanceId) ?? empty;
}

function setList(instanceId: string, list: PinnedApplication[]): void {
  pinnedApplicationsStore.setState((state) => ({ ...state, lists: new Map(state.lists).set(instanceId, list) }));
}

function active(): { instanceId: string; accessToken: string } | null {
  const { instanceId, accessToken } = pinnedApplicationsStore.getSnapshot();
  if (!instanceId || !accessToken) return null;
  return { instanceId, accessToken };
}

// The active instance's pins.
export function selectPinnedApplications(state: PinnedApplicationsState): PinnedApplication[] {
  return state.instanceId ? (state.lists.get(state.instanceId) ?? empty) : empty;
}

export function pinFromDto(dto: PinnedApplicationDto): PinnedApplication {
  return {
    id: dto.id,
    documentId: dto.document_id ?? null,
    path: dto.path,
    title: dto.title,
    icon: dto.icon,
    position: dto.position,
  };
}

function upsert(accessToken: string, pin: Omit<PinnedApplication, "id">): Promise<PinnedApplicationDto> {
  return pinnedAppsUpsert(accessToken, pin.documentId, pin.path, pin.title, pin.icon, pin.position);
}

// The instance whose pinned applications the store holds: one per user and server, whatever the
// letter case of the server address or a trailing slash.
export function pinnedApplicationsInstanceId(userId: string, baseUrl: string): string {
  const trimmed = baseUrl.endsWith("/") ? baseUrl.slice(0, -1) : baseUrl;
  return `${userId}@${trimmed.toLowerCase()}`;
}

export function setPinnedApplicationsInstance(instanceId: string | null, accessToken?: string | null): void {
  pinnedApplicationsStore.setState((state) => {
    const lists = new Map(state.lists);
    if (instanceId === null && state.instanceId !== null) lists.delete(state.instanceId);
    return { lists, instanceId, accessToken: accessToken ?? null };
  });
}

export function getPinnedApplications(): PinnedApplication[] {
  return selectPinnedApplications(pinnedApplicationsStore.getSnapshot());
}

export async function refreshPinnedApplications(): Promise<void> {
  const current = active();
  if (!current) return;
  const pins: PinnedApplicationDto[] = await pinnedAppsList(current.accessToken);
  setList(current.instanceId, pins.map(pinFromDto));
}

function lastSegment(path: string): string {
  return path.split("/").filter(Boolean).at(-1) ?? "";
}

export async function pinApplication(input: {
  documentId?: string | null;
  path: string;
  title: string;
  icon: string;
}): Promise<PinnedApplication> {
  const current = active();
  if (!current) throw new Error("No active instance. Log in first.");
  const { instanceId, accessToken } = current;
  const before = listOf(instanceId);
  const existing = before.find((pin) => pin.path === input.path);
  const waiting = existing ? pendingPins.get(existing.id) : undefined;
  if (waiting) return waiting;
  let optimistic: PinnedApplication;
  if (existing) {
    // Pinning a pinned path again keeps that pin as it is: its id is in the open route, and its
    // title and icon are the user's. Only a missing document id is filled in.
    optimistic = { ...existing, documentId: existing.documentId ?? input.documentId ?? null };
    setList(
      instanceId,
      before.map((pin) => (pin === existing ? optimistic : pin)),
    );
  } else {
    optimistic = {
      id: `${optimisticPrefix}${Date.now()}`,
      documentId: input.documentId ?? null,
      path: input.path,
      title: input.title.trim() || lastSegment(input.path) || "Untitled",
      icon: input.icon.trim() || defaultPinnedIcon,
      position: before.length === 0 ? -1 : Math.min(...before.map((pin) => pin.position)) - 1,
    };
    setList(instanceId, [optimistic, ...before]);
  }
  const stored = (async () => {
    try {
      const pin = pinFromDto(await upsert(accessToken, optimistic));
      // Stored under the instance that was active when the pin started, whoever is active now.
      const list = listOf(instanceId).map((entry) => (entry.id === optimistic.id ? pin : entry));
      setList(
        instanceId,
        [...list].sort((a, b) => a.position - b.position),
      );
      return pin;
    } catch (error) {
      setList(instanceId, before);
      console.error("[pinned-apps] pinApplication failed — rolled back optimistic insert", error);
      throw error;
    } finally {
      pendingPins.delete(optimistic.id);
    }
  })();
  pendingPins.set(optimistic.id, stored);
  return stored;
}

export async function unpinApplication(id: string): Promise<void> {
  const current = active();
  if (!current) return;
  let targetId = id;
  const pending = pendingPins.get(id);
  if (pending) {
    // The optimistic id means nothing to the server: wait for the stored pin.
    try {
      targetId = (await pending).id;
    } catch {
      return; // the pin was rolled back already
    }
  }
  const { instanceId, accessToken } = current;
  const list = listOf(instanceId);
  const removed = list.find((pin) => pin.id === targetId);
  if (!removed) return;
  setList(
    instanceId,
    list.filter((pin) => pin.id !== targetId),
  );
  try {
    await pinnedAppsDelete(accessToken, targetId);
  } catch (error) {
    const now = listOf(instanceId);
    const at = now.findIndex((pin) => pin.position > removed.position);
    setList(instanceId, at < 0 ? [...now, removed] : [...now.slice(0, at), removed, ...now.slice(at)]);
    console.error("[pinned-apps] unpinApplication failed — rolled back optimistic remove", error);
    throw error;
  }
}

export function healDocumentId(pinId: string, documentId: string): void {
  const current = active();
  if (!current) return;
  const { instanceId, accessToken } = current;
  const pin = listOf(instanceId).find((entry) => entry.id === pinId);
  if (!pin || pin.documentId) return;
  const healed = { ...pin, documentId };
  setList(
    instanceId,
    listOf(instanceId).map((entry) => (entry.id === pinId ? healed : entry)),
  );
  upsert(accessToken, healed).then(
    (dto) =>
      setList(
        instanceId,
        listOf(instanceId).map((entry) => (entry.id === pinId ? pinFromDto(dto) : entry)),
      ),
    (error) => console.warn("[pinned-apps] healDocumentId upsert failed (non-blocking)", error),
  );
}

function readLegacyList(): Record<string, unknown>[] {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(legacyListKey) ?? "null");
    if (!Array.isArray(parsed)) return [];
    return parsed.filter(
      (entry): entry is Record<string, unknown> => typeof entry === "object" && entry !== null && !Array.isArray(entry),
    );
  } catch {
    return [];
  }
}

export async function backfillPinnedApplications(): Promise<void> {
  const current = active();
  if (!current) return;
  if (window.localStorage.getItem(migratedAtKey)) {
    await refreshPinnedApplications();
    return;
  }
  const entries = readLegacyList();
  if (entries.length === 0) {
    window.localStorage.setItem(migratedAtKey, new Date().toISOString());
    await refreshPinnedApplications();
    return;
  }
  const uploads = entries.flatMap((entry, index) => {
    if (typeof entry.path !== "string" || entry.path === "") return [];
    return [
      upsert(current.accessToken, {
        documentId: null,
        path: entry.path,
        title: typeof entry.title === "string" ? entry.title : "",
        icon: typeof entry.icon === "string" ? entry.icon : defaultPinnedIcon,
        position: index,
      }),
    ];
  });
  const results = await Promise.allSettled(uploads);
  const failures = results.flatMap((result) => (result.status === "rejected" ? [result.reason] : []));
  if (failures.length > 0) {
    console.warn("[pinned-apps] backfill: some upserts failed, will retry next session", failures);
    await refreshPinnedApplications();
    return;
  }
  window.localStorage.setItem(migratedAtKey, new Date().toISOString());
  window.localStorage.removeItem(legacyListKey);
  await refreshPinnedApplications();
}
