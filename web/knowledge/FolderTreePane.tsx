// Rows of the file areas tree, one level at a time.
import { File, FileImage, FileText, Folder, FolderLock, FolderOpen, MoreHorizontal, Users } from "lucide-react";
import { memo, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type FormEvent } from "react";
import { ServiceName } from "../shared/ServiceName";
import { lastPathSegment } from "./documentPaths";
import { isFolderEntry, isPdfEntry, visibleRowRange, type RowRange } from "./fileAreaRules";
import { FolderNameForm } from "./FolderNameForm";
import type { KnowledgeFolder, KnowledgeTreeEntry, PathHint } from "./knowledgeRecords";

export type TreeListing = { entries: KnowledgeTreeEntry[]; error: boolean; loaded: boolean; loading: boolean };
export type TreeNode = KnowledgeTreeEntry & { folder?: KnowledgeFolder };

export type FolderTreePaneProps = {
  nodes: readonly TreeNode[];
  level: number;
  activePath: string | null;
  expanded: ReadonlySet<string>;
  listings: Record<string, TreeListing>;
  menuFolderId: string | null;
  memberFolderId: string | null;
  renaming: { folderId: string; name: string; error: string } | null;
  onToggle: (path: string) => void;
  onOpenDocument: (path: string, hint: PathHint) => void;
  onOpenMembers: (folder: KnowledgeFolder) => void;
  onToggleMenu: (folder: KnowledgeFolder) => void;
  onStartRename: (folder: KnowledgeFolder) => void;
  onRenameChange: (name: string) => void;
  onRenameSubmit: (event: FormEvent) => void;
  onRenameCancel: () => void;
  onDelete: (folder: KnowledgeFolder) => void;
};

function indentStyle(level: number): CSSProperties {
  return { "--file-area-indent": `${level * 14}px` } as CSSProperties;
}

function EntryIcon({ entry }: { entry: KnowledgeTreeEntry }) {
  if ((entry.content_type ?? "").startsWith("image/")) return <FileImage size={15} aria-hidden="true" />;
  if (isPdfEntry(entry) || entry.type !== "file_asset") return <FileText size={15} aria-hidden="true" />;
  return <File size={15} aria-hidden="true" />;
}

type FileRowProps = {
  node: TreeNode;
  level: number;
  active: boolean;
  onOpenDocument: (path: string, hint: PathHint) => void;
};

// A file row renders again only when its own entry, level or mark changes: a folder of thousands of
// files redraws the one row an event touched.
const FileRow = memo(function FileRow({ node, level, active, onOpenDocument }: FileRowProps) {
  const name = node.name || lastPathSegment(node.path) || "Untitled";
  return (
    <li style={indentStyle(level)}>
      <button
        type="button"
        className={active ? "file-area-row active" : "file-area-row"}
        aria-current={active ? "page" : undefined}
        onClick={() => onOpenDocument(node.path, { type: node.type, contentType: node.content_type ?? null })}
      >
        <EntryIcon entry={node} />
        <ServiceName name={name} />
      </button>
    </li>
  );
});

// Runs of file rows longer than this are drawn in a window around what the scroll pane shows.
const windowedRunLength = 200;
const windowOverscan = 30;
const estimatedRowHeight = 30;

type Part = { kind: "folder"; node: TreeNode } | { kind: "files"; nodes: TreeNode[] };

// The level's nodes in order: each folder alone, the files between them as runs.
function partsOf(nodes: readonly TreeNode[]): Part[] {
  const parts: Part[] = [];
  for (const node of nodes) {
    const last = parts.at(-1);
    if (isFolderEntry(node)) parts.push({ kind: "folder", node });
    else if (last?.kind === "files") last.nodes.push(node);
    else parts.push({ kind: "files", nodes: [node] });
  }
  return parts;
}

function scrollParentOf(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if (overflow === "auto" || overflow === "scroll" || overflow === "overlay") return parent;
  }
  return null;
}

type FileRunProps = {
  nodes: readonly TreeNode[];
  level: number;
  activePath: string | null;
  onOpenDocument: (path: string, hint: PathHint) => void;
};

// A long run of file rows: the rows near the scroll pane's view, between two spacers that stand for
// the rest, so that opening and scrolling a folder of thousands of files costs what is on screen.
function WindowedFileRun({ nodes, level, activePath, onOpenDocument }: FileRunProps) {
  const topRef = useRef<HTMLLIElement>(null);
  const [rowHeight, setRowHeight] = useState(estimatedRowHeight);
  const [range, setRange] = useState<RowRange>({ start: 0, end: Math.min(nodes.length, 2 * windowOverscan) });

  useLayoutEffect(() => {
    const top = topRef.current;
    if (!top) return;
    const pane = scrollParentOf(top);
    const update = () => {
      const paneBox = pane?.getBoundingClientRect() ?? { top: 0, height: window.innerHeight };
      const next = visibleRowRange(
        top.getBoundingClientRect().top - paneBox.top,
        paneBox.height,
        rowHeight,
        nodes.length,
        windowOverscan,
      );
      setRange((current) => (current.start === next.start && current.end === next.end ? current : next));
    };
    update();
    const target: HTMLElement | Window = pane ?? window;
    target.addEventListener("scroll", update, { passive: true });
    const resize = new ResizeObserver(update);
    if (pane) resize.observe(pane);
    return () => {
      target.removeEventListener("scroll", update);
      resize.disconnect();
    };
  }, [nodes.length, rowHeight]);

  // The spacers use the height the drawn rows really have.
  useLayoutEffect(() => {
    const top = topRef.current;
    const drawn = range.end - range.start;
    if (!top || drawn === 0) return;
    let height = 0;
    let row = top.nextElementSibling;
    for (let index = 0; index < drawn && row instanceof HTMLElement; index += 1, row = row.nextElementSibling)
      height += row.offsetHeight;
    const measured = height / drawn;
    if (measured > 0 && Math.abs(measured - rowHeight) > 0.5) setRowHeight(measured);
  }, [range, rowHeight]);

  return (
    <>
      <li ref={topRef} role="presentation" style={{ height: range.start * rowHeight }} />
      {nodes.slice(range.start, range.end).map((node) => (
        <FileRow
          key={node.path}
          node={node}
          level={level}
          active={node.path === activePath}
          onOpenDocument={onOpenDocument}
        />
      ))}
      <li role="presentation" style={{ height: (nodes.length - range.end) * rowHeight }} />
    </>
  );
}

// One level of the tree; the callbacks must keep their identity between renders for the rows to be skipped.
export const FolderTreePane = memo(function FolderTreePane(props: FolderTreePaneProps) {
  const parts = useMemo(() => partsOf(props.nodes), [props.nodes]);
  return (
    <ul className="file-area-tree">
      {parts.map((part, index) =>
        part.kind === "folder" ? (
          <FolderRow key={part.node.path} {...props} node={part.node} />
        ) : part.nodes.length > windowedRunLength ? (
          <WindowedFileRun
            key={`run:${index}`}
            nodes={part.nodes}
            level={props.level}
            activePath={props.activePath}
            onOpenDocument={props.onOpenDocument}
          />
        ) : (
          part.nodes.map((node) => (
            <FileRow
              key={node.path}
              node={node}
              level={props.level}
              active={node.path === props.activePath}
              onOpenDocument={props.onOpenDocument}
            />
          ))
        ),
      )}
    </ul>
  );
});

function FolderRow({ node, ...props }: FolderTreePaneProps & { node: TreeNode }) {
  const name = node.name || lastPathSegment(node.path) || "Untitled";
  const open = props.expanded.has(node.path);
  const folder = node.folder;
  const isAdmin = folder?.role === "admin";
  const marked = folder !== undefined && (props.menuFolderId === folder.id || props.memberFolderId === folder.id);
  const Icon = folder ? FolderLock : open ? FolderOpen : Folder;
  const listing = props.listings[node.path];
  const renaming = folder && props.renaming?.folderId === folder.id ? props.renaming : null;
  return (
    <li style={indentStyle(props.level)}>
      <div className={marked ? "file-area-folder active" : "file-area-folder"}>
        {renaming ? (
          <FolderNameForm
            name={renaming.name}
            error={renaming.error}
            submitLabel="Save folder name"
            onChange={props.onRenameChange}
            onSubmit={props.onRenameSubmit}
            onCancel={props.onRenameCancel}
          />
        ) : (
          <button
            type="button"
            className="file-area-row"
            aria-expanded={open}
            onClick={() => props.onToggle(node.path)}
          >
            <Icon size={15} aria-hidden="true" />
            <ServiceName name={name} />
          </button>
        )}
        {folder && isAdmin && !renaming ? (
          <span className="file-area-folder-actions">
            <button
              type="button"
              className="icon-button"
              aria-label={`Manage ${folder.name} members`}
              onClick={() => props.onOpenMembers(folder)}
            >
              <Users size={14} aria-hidden="true" />
            </button>
            <button
              type="button"
              className="icon-button"
              aria-label={`${folder.name} folder menu`}
              aria-expanded={props.menuFolderId === folder.id}
              onClick={() => props.onToggleMenu(folder)}
            >
              <MoreHorizontal size={14} aria-hidden="true" />
            </button>
          </span>
        ) : null}
        {folder && props.menuFolderId === folder.id ? (
          <div className="file-area-menu" role="menu">
            <button type="button" role="menuitem" onClick={() => props.onStartRename(folder)}>
              Rename
            </button>
            <button type="button" role="menuitem" onClick={() => props.onDelete(folder)}>
              Delete
            </button>
          </div>
        ) : null}
      </div>
      {open ? (
        !listing || (listing.loading && listing.entries.length === 0) ? (
          <p className="file-area-note">Loading</p>
        ) : listing.error ? (
          <p className="file-area-note">Unavailable</p>
        ) : listing.entries.length === 0 ? (
          <p className="file-area-note">Empty</p>
        ) : (
          <FolderTreePane {...props} nodes={listing.entries} level={props.level + 1} />
        )
      ) : null}
    </li>
  );
}
