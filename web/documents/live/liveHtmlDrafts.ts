// Unsaved captures of live documents, kept in local storage per maker (server and user), path and revision.
const draftPrefix = "korvane.liveHtmlDraft.v1";

export type LiveHtmlDraft = { syncRootHtml: string; savedAt: number };

// Who made a draft: only they are offered it. Without one (nobody signed in) no draft is kept or found.
export type DraftOwner = { serverOrigin: string; userId: string };

// Encoded, so that a ":" in either part cannot make one maker's key another's. A draft stored before its
// maker was part of the key has no such part and is found by nobody.
function ownerPrefix(owner: DraftOwner): string {
  return `${draftPrefix}:${encodeURIComponent(owner.serverOrigin)}:${encodeURIComponent(owner.userId)}:`;
}

function draftKey(owner: DraftOwner, path: string, revision: string): string {
  return `${ownerPrefix(owner)}${path}:${revision}`;
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function loadLiveHtmlDraft(owner: DraftOwner | null, path: string, revision: string): LiveHtmlDraft | null {
  if (!owner) return null;
  try {
    const store = storage();
    const key = draftKey(owner, path, revision);
    const raw = store?.getItem(key);
    if (raw == null) return null;
    let value: unknown = null;
    try {
      value = JSON.parse(raw);
    } catch {
      value = null;
    }
    const draft = value as Partial<LiveHtmlDraft> | null;
    if (
      draft &&
      typeof draft === "object" &&
      typeof draft.syncRootHtml === "string" &&
      typeof draft.savedAt === "number"
    ) {
      return { syncRootHtml: draft.syncRootHtml, savedAt: draft.savedAt };
    }
    store?.removeItem(key);
    return null;
  } catch {
    return null;
  }
}

export function saveLiveHtmlDraft(
  owner: DraftOwner | null,
  path: string,
  revision: string,
  html: string,
  now = Date.now(),
): void {
  if (!owner) return;
  try {
    storage()?.setItem(draftKey(owner, path, revision), JSON.stringify({ syncRootHtml: html, savedAt: now }));
  } catch {
    // A full or refused storage only loses the draft.
  }
}

export function clearLiveHtmlDrafts(owner: DraftOwner | null, path: string): void {
  if (!owner) return;
  try {
    const store = storage();
    if (!store) return;
    const prefix = `${ownerPrefix(owner)}${path}:`;
    const keys: string[] = [];
    for (let index = 0; index < store.length; index += 1) {
      const key = store.key(index);
      if (key?.startsWith(prefix)) keys.push(key);
    }
    for (const key of keys) store.removeItem(key);
  } catch {
    // Nothing to do: a draft left behind is offered again and can be discarded.
  }
}
