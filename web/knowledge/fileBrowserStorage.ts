// What the file browser keeps between visits: the open file per window, scroll positions, the tree width.
// The open file and the scroll positions are the signed-in user's and go when that login ends; the tree
// width is the machine's.
import { onLoginEnd } from "../shared/session";
import type { PathHint } from "./knowledgeRecords";

const selectedPathKey = "korvane.fileBrowser.selectedPath.v1";
const selectedHintKey = "korvane.fileBrowser.selectedHint.v1";
export const treeScrollKey = "korvane.fileBrowser.treeScrollTop.v1";
export const documentScrollKey = "korvane.fileBrowser.documentScrollTop.v1";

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

export function readSelection(): { path: string; hint: PathHint | null } | null {
  // An older build kept the selection for every window; it now belongs to one.
  storageOrNull("local")?.removeItem(selectedPathKey);
  const session = storageOrNull("session");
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

export function storeSelection(path: string, hint: PathHint | null): void {
  storageOrNull("local")?.removeItem(selectedPathKey);
  const session = storageOrNull("session");
  if (!session) return;
  try {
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
    storageOrNull("local")?.removeItem(treeScrollKey);
    storageOrNull("local")?.removeItem(documentScrollKey);
    storageOrNull("session")?.removeItem(selectedPathKey);
    storageOrNull("session")?.removeItem(selectedHintKey);
  } catch {
    // Storage refused: nothing was kept either.
  }
}

onLoginEnd(forgetSignedInUserFiles);

export function readScrollTop(key: string): number | null {
  const value = Number(storageOrNull("local")?.getItem(key));
  return Number.isFinite(value) && value > 0 ? value : null;
}

export function storeScrollTop(key: string, top: number): void {
  try {
    storageOrNull("local")?.setItem(key, String(top));
  } catch {
    // Not kept.
  }
}
