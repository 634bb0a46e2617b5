// Rules of the file areas: entry kinds, and which loaded listings a knowledge event touches.
import type { KnowledgeTreeEntry } from "./knowledgeRecords";

export function isFolderEntry(entry: Pick<KnowledgeTreeEntry, "type">): boolean {
  return entry.type === "directory" || entry.type === "folder";
}

export function isPdfEntry(entry: Pick<KnowledgeTreeEntry, "content_type" | "path" | "name">): boolean {
  return entry.content_type === "application/pdf" || /\.pdf$/i.test(entry.name || entry.path);
}

function clean(path: string): string {
  return path.trim().replace(/^\/+|\/+$/g, "");
}

function withoutLastSegment(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

function atOrBelow(path: string, base: string): boolean {
  return path === base || path.startsWith(`${base}/`);
}

// The loaded listings to list again for a change at `eventPath`. Secret folders are stored under
// "folders/{code}/..." while the tree shows them at "{code}/...", so both forms are tried.
export function listingsToRefresh(
  loadedPaths: readonly string[],
  eventPath: string,
  eventParentPath: string | null,
): string[] {
  const loaded = loadedPaths.map(clean);
  const path = clean(eventPath);
  const parent = eventParentPath !== null ? clean(eventParentPath) : withoutLastSegment(path);
  const candidates: { path: string; parent: string }[] = [{ path, parent }];
  if (path.startsWith("folders/")) {
    const rest = path.slice("folders/".length);
    if (loaded.some((base) => base !== "" && atOrBelow(rest, base))) {
      const restParent = parent.startsWith("folders/") ? parent.slice("folders/".length) : withoutLastSegment(rest);
      candidates.push({ path: rest, parent: restParent });
    }
  }
  const refresh = new Set<string>();
  for (const candidate of candidates) {
    const direct = loaded.filter((base) => base === candidate.parent || base === candidate.path);
    if (direct.length > 0) {
      for (const base of direct) refresh.add(base);
      continue;
    }
    const ancestors = loaded.filter(
      (base) => base !== candidate.parent && (base === "" || candidate.parent.startsWith(`${base}/`)),
    );
    const nearest = ancestors.sort((a, b) => b.length - a.length)[0];
    if (nearest !== undefined) refresh.add(nearest);
  }
  return [...refresh];
}

function sameEntry(a: KnowledgeTreeEntry, b: KnowledgeTreeEntry): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]) as Set<keyof KnowledgeTreeEntry>;
  for (const key of keys) if (a[key] !== b[key]) return false;
  return true;
}

// A new listing that reuses the previous entry objects wherever an entry is unchanged, so that a
// refresh after a change to one file hands new data to that file's row only.
export function keepUnchangedEntries(
  previous: readonly KnowledgeTreeEntry[],
  next: KnowledgeTreeEntry[],
): KnowledgeTreeEntry[] {
  if (previous.length === 0) return next;
  const byPath = new Map(previous.map((entry) => [entry.path, entry]));
  let changed = previous.length !== next.length;
  const kept = next.map((entry, index) => {
    const old = byPath.get(entry.path);
    const reused = old !== undefined && sameEntry(old, entry) ? old : entry;
    if (reused !== previous[index]) changed = true;
    return reused;
  });
  return changed ? kept : (previous as KnowledgeTreeEntry[]);
}

export type RowRange = { start: number; end: number };

// The rows of a run of `count` equal rows, `rowHeight` high, whose top lies `offsetTop` below the top of
// a viewport `viewportHeight` high, with `overscan` rows more on each side: [start, end).
export function visibleRowRange(
  offsetTop: number,
  viewportHeight: number,
  rowHeight: number,
  count: number,
  overscan: number,
): RowRange {
  if (count === 0 || rowHeight <= 0) return { start: 0, end: 0 };
  const first = Math.floor(-offsetTop / rowHeight);
  const last = Math.ceil((viewportHeight - offsetTop) / rowHeight);
  const start = Math.min(count, Math.max(0, first - overscan));
  const end = Math.max(start, Math.min(count, last + overscan));
  return { start, end };
}
