// Rows of the file areas tree, one level at a time.
import { File, FileImage, FileText, Folder, FolderLock, FolderOpen, MoreHorizontal, Users } from "lucide-react";
import { memo, useRef, type CSSProperties, type FormEvent, type RefObject } from "react";
import { ServiceName } from "../shared/ServiceName";
import { useMenu } from "../shared/useMenu";
import { lastPathSegment } from "./documentPaths";
import { isPdfEntry } from "./fileAreaRules";
import { FolderLevelRows, type MeasuredRow } from "./FolderLevelRows";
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

// One level of the tree; the callbacks must keep their identity between renders for the rows to be skipped.
export const FolderTreePane = memo(function FolderTreePane(props: FolderTreePaneProps) {
  return (
    <ul className="file-area-tree">
      <FolderLevelRows
        nodes={props.nodes}
        renderFolder={(node, row) => <FolderRow {...props} node={node} row={row} />}
        renderFile={(node) => (
          <FileRow
            node={node}
            level={props.level}
            active={node.path === props.activePath}
            onOpenDocument={props.onOpenDocument}
          />
        )}
      />
    </ul>
  );
});

// A folder's Rename and Delete, shown while it is open. Its host closes all menus on Escape too; the toggle
// here closes this one, which is open.
function FolderMenu(props: {
  folder: KnowledgeFolder;
  trigger: RefObject<HTMLButtonElement | null>;
  onToggleMenu: (folder: KnowledgeFolder) => void;
  onStartRename: (folder: KnowledgeFolder) => void;
  onDelete: (folder: KnowledgeFolder) => void;
}) {
  const { folder } = props;
  const ref = useRef<HTMLDivElement>(null);
  const onKeyDown = useMenu({
    open: true,
    menuRef: ref,
    trigger: props.trigger,
    onClose: () => props.onToggleMenu(folder),
  });
  return (
    <div
      ref={ref}
      className="file-area-menu"
      role="menu"
      aria-label={`${folder.name} folder actions`}
      onKeyDown={onKeyDown}
    >
      <button type="button" role="menuitem" onClick={() => props.onStartRename(folder)}>
        Rename
      </button>
      <button type="button" role="menuitem" onClick={() => props.onDelete(folder)}>
        Delete
      </button>
    </div>
  );
}

function FolderRow({ node, row, ...props }: FolderTreePaneProps & { node: TreeNode; row: MeasuredRow | null }) {
  const menuTrigger = useRef<HTMLButtonElement>(null);
  const name = node.name || lastPathSegment(node.path) || "Untitled";
  const open = props.expanded.has(node.path);
  const folder = node.folder;
  const isAdmin = folder?.role === "admin";
  const marked = folder !== undefined && (props.menuFolderId === folder.id || props.memberFolderId === folder.id);
  const Icon = folder ? FolderLock : open ? FolderOpen : Folder;
  const listing = props.listings[node.path];
  const renaming = folder && props.renaming?.folderId === folder.id ? props.renaming : null;
  return (
    <li ref={row?.ref} data-index={row?.index} style={indentStyle(props.level)}>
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
              ref={menuTrigger}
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
          <FolderMenu
            folder={folder}
            trigger={menuTrigger}
            onToggleMenu={props.onToggleMenu}
            onStartRename={props.onStartRename}
            onDelete={props.onDelete}
          />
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
