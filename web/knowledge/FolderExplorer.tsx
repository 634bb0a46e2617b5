// A lazily listed folder tree inside the reader; documents open, file assets only show.
import { File, FileImage, FileText, Folder, FolderOpen } from "lucide-react";
import { memo, useCallback, useLayoutEffect, useRef, type CSSProperties } from "react";
import { ServiceName } from "../shared/ServiceName";
import type { SessionState } from "../shared/session";
import { useCurrentUser, useSession } from "../shared/useSession";
import { lastPathSegment } from "./documentPaths";
import type { KnowledgeTreeEntry } from "./knowledgeRecords";
import { isFolderEntry, isPdfEntry } from "./fileAreaRules";
import { FolderLevelRows, type MeasuredRow } from "./FolderLevelRows";
import { useFolderListings, type Listing } from "./useFolderListings";

export type FolderExplorerProps = {
  accessToken: string | null;
  rootPath: string;
  onOpenDocument: (path: string) => void;
};

const selectServer = (state: SessionState) => state.configuredBaseUrl;

export function FolderExplorer({ accessToken, rootPath, onOpenDocument }: FolderExplorerProps) {
  const viewer = useCurrentUser();
  const server = useSession(selectServer);
  // Whose tree is shown: a renewed token of the same user on the same server keeps it.
  const scope = accessToken ? JSON.stringify([server, viewer?.id ?? null]) : null;
  const { expanded, listings, toggle } = useFolderListings(accessToken, rootPath, scope);

  // The host hands a new callback on each of its renders (a knowledge event is one); the rows keep one
  // that calls the latest, so that such a render draws no row again.
  const openDocumentRef = useRef(onOpenDocument);
  useLayoutEffect(() => {
    openDocumentRef.current = onOpenDocument;
  });
  const openDocument = useCallback((path: string) => openDocumentRef.current(path), []);

  if (!accessToken) return <p className="folder-explorer-message">Log in before browsing this folder.</p>;
  const root = listings[rootPath];
  let body;
  if (!root || (root.loading && root.entries.length === 0))
    body = <p className="folder-explorer-message">Loading folder...</p>;
  else if (root.error)
    body = (
      <p className="folder-explorer-message" role="alert">
        {root.error}
      </p>
    );
  else if (root.entries.length === 0) body = <p className="folder-explorer-message">This folder is empty.</p>;
  else
    body = (
      <FolderExplorerLevel
        entries={root.entries}
        level={0}
        expanded={expanded}
        listings={listings}
        onToggle={toggle}
        onOpenDocument={openDocument}
      />
    );
  return <div className="folder-explorer">{body}</div>;
}

type LevelProps = {
  entries: readonly KnowledgeTreeEntry[];
  level: number;
  expanded: ReadonlySet<string>;
  listings: Record<string, Listing>;
  onToggle: (path: string) => void;
  onOpenDocument: (path: string) => void;
};

// One folder's entries; a file's row gets only what it shows, so opening a sub-folder draws no file again.
const FolderExplorerLevel = memo(function FolderExplorerLevel({ entries, level, ...props }: LevelProps) {
  return (
    <ul className="folder-explorer-list">
      <FolderLevelRows
        nodes={entries}
        renderFolder={(entry, row) => <FolderExplorerNode entry={entry} level={level} row={row} {...props} />}
        renderFile={(entry) => <FolderExplorerNode entry={entry} level={level} onOpenDocument={props.onOpenDocument} />}
      />
    </ul>
  );
});

type NodeProps = {
  entry: KnowledgeTreeEntry;
  level: number;
  row?: MeasuredRow | null;
  onOpenDocument: (path: string) => void;
} & Partial<Pick<LevelProps, "expanded" | "listings" | "onToggle">>;

const FolderExplorerNode = memo(function FolderExplorerNode({
  entry,
  level,
  row,
  expanded,
  listings,
  onToggle,
  onOpenDocument,
}: NodeProps) {
  const name = entry.name || lastPathSegment(entry.path);
  const style = { "--folder-explorer-indent": `${level * 14}px` } as CSSProperties;
  if (isFolderEntry(entry)) {
    const open = expanded?.has(entry.path) ?? false;
    const listing = listings?.[entry.path];
    let children = null;
    if (open) {
      if (!listing || (listing.loading && listing.entries.length === 0))
        children = <p className="folder-explorer-child-note">Loading</p>;
      else if (listing.error) children = <p className="folder-explorer-child-note">Unavailable</p>;
      else if (listing.entries.length === 0) children = <p className="folder-explorer-child-note">Empty</p>;
      else
        children = (
          <FolderExplorerLevel
            entries={listing.entries}
            level={level + 1}
            expanded={expanded!}
            listings={listings!}
            onToggle={onToggle!}
            onOpenDocument={onOpenDocument}
          />
        );
    }
    return (
      <li ref={row?.ref} data-index={row?.index} className="folder-explorer-node" style={style}>
        <button
          type="button"
          className="folder-explorer-row"
          aria-expanded={open}
          onClick={() => onToggle?.(entry.path)}
        >
          {open ? <FolderOpen size={15} aria-hidden="true" /> : <Folder size={15} aria-hidden="true" />}
          <ServiceName name={name} />
        </button>
        {children}
      </li>
    );
  }
  if (entry.type === "file_asset") {
    const Icon = (entry.content_type ?? "").startsWith("image/") ? FileImage : isPdfEntry(entry) ? FileText : File;
    return (
      <li className="folder-explorer-node" style={style}>
        <span className="folder-explorer-row folder-explorer-row--inert">
          <Icon size={15} aria-hidden="true" />
          <ServiceName name={name} />
        </span>
      </li>
    );
  }
  return (
    <li className="folder-explorer-node" style={style}>
      <button type="button" className="folder-explorer-row" onClick={() => onOpenDocument(entry.path)}>
        <FileText size={15} aria-hidden="true" />
        <ServiceName name={name} />
      </button>
    </li>
  );
});
