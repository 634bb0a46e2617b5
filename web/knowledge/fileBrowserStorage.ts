// What the file browser keeps between visits: the open file per window, scroll positions, the tree width.
// The open file and the scroll positions are the signed-in user's on the server in use: they are kept under
// that owner, read back only by that owner, and go when that login ends. The tree width is the machine's.
import { onLoginEnd, type SessionState } from "../shared/session";
import type { PathHint } from "./knowledgeRecords";

const selectedPathKey = "korvane.fileBrowser.selectedPath.v1";
const selectedHintKey = "korvane.fileBrowser.selectedHint.v1";
export const treeScrollKey = "korvane.fileBrowser.treeScrollTop.v1";
export const documentScrollKey = "korvane.fileBrowser.documentScrollTop.v1";
// Whose entries a storage holds: the server and the user, each encoded so that neither can pass for the other.
const ownerKey = "korvane.fileBrowser.owner.v1";
const ownedKeys = { session: [selectedPathKey, selectedHintKey], local: [treeScrollKey, documentScrollKey] };

const minWidth = 240;
const maxWidth = 520;

export function clampTreeWidth(value: number): number {
  return Math.min(maxWidth, Math.max(minWidth, value));
}

// While dragging, the preview keeps at least 360 px of the page.
export function treeWidthForClientX(clientX: number, pageWidth: number): number {
  const upper = Math.max(minWidth, Math.min(maxWidth, pageWidth - 360));
  return Math.min(upper, Math.max(minWidth, clientX));
}

function storageOrNull(kind: "local" | "session"): Storage | null {
  try {
    return kind === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

// Who the entries are kept for: a session selector, null while nobody is signed in.
export function fileBrowserOwner({ currentUser, configuredBaseUrl }: SessionState): string | null {
  if (!currentUser || !configuredBaseUrl) return null;
  return `${encodeURIComponent(configuredBaseUrl)}:${encodeURIComponent(currentUser.id)}`;
}

// The storage when the signed-in user owns what it holds; entries kept before they had an owner are nobody's.
function ownedStorage(owner: string | null, kind: "local" | "session"): Storage | null {
  const storage = storageOrNull(kind);
  return owner !== null && storage?.getItem(ownerKey) === owner ? storage : null;
}

// The storage, made the signed-in user's: another owner's entries go first.
function claimedStorage(owner: string | null, kind: "local" | "session"): Storage | null {
  const storage = storageOrNull(kind);
  if (owner === null || !storage) return null;
  if (storage.getItem(ownerKey) !== owner) {
    for (const key of ownedKeys[kind]) storage.removeItem(key);
    storage.setItem(ownerKey, owner);
  }
  return storage;
}

export function readSelection(owner: string | null): { path: string; hint: PathHint | null } | null {
  // An older build kept the selection for every window; it now belongs to one.
  storageOrNull("local")?.removeItem(selectedPathKey);
  const session = ownedStorage(owner, "session");
  const path = session?.getItem(selectedPathKey);
  if (!path) return null;
  let hint: PathHint | null = null;
  try {
    const parsed: unknown = JSON.parse(session?.getItem(selectedHintKey) ?? "null");
    if (typeof parsed === "object" && parsed !== null) hint = parsed as PathHint;
  } catch {
    hint = null;
  }
  return { path, hint };
}

export function storeSelection(owner: string | null, path: string, hint: PathHint | null): void {
  try {
    storageOrNull("local")?.removeItem(selectedPathKey);
    const session = claimedStorage(owner, "session");
    if (!session) return;
    session.setItem(selectedPathKey, path);
    if (hint)
      session.setItem(
        selectedHintKey,
        JSON.stringify({ type: hint.type ?? null, contentType: hint.contentType ?? null }),
      );
    else session.removeItem(selectedHintKey);
  } catch {
    // Storage full or refused: the selection is simply not kept.
  }
}

// Forgets what belongs to the user whose login ended, so that the next user of this window is shown
// (and asks the server for) none of it.
export function forgetSignedInUserFiles(): void {
  try {
    storageOrNull("local")?.removeItem(selectedPathKey);
    for (const kind of ["local", "session"] as const) {
      for (const key of [...ownedKeys[kind], ownerKey]) storageOrNull(kind)?.removeItem(key);
    }
  } catch {
    // Storage refused: nothing was kept either.
  }
}

onLoginEnd(forgetSignedInUserFiles);

export function readScrollTop(owner: string | null, key: string): number | null {
  const value = Number(ownedStorage(owner, "local")?.getItem(key));
  return Number.isFinite(value) && value > 0 ? value : null;
}

export function storeScrollTop(owner: string | null, key: string, top: number): void {
  try {
    claimedStorage(owner, "local")?.setItem(key, String(top));
  } catch {
    // Not kept.
  }
}
