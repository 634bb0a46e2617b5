// Rows of the file areas tree, one level at a time.
import { File, FileImage, FileText, Folder, FolderLock, FolderOpen, MoreHorizontal, Users } from "lucide-react";
import type { CSSProperties, FormEvent } from "react";
import { ServiceName } from "../shared/ServiceName";
import { lastPathSegment } from "./documentPaths";
import { isFolderEntry, isPdfEntry } from "./fileAreaRules";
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

function entryIcon(entry: KnowledgeTreeEntry) {
  if ((entry.content_type ?? "").startsWith("image/")) return FileImage;
  if (isPdfEntry(entry)) return FileText;
  if (entry.type === "file_asset") return File;
  return FileText;
}

export function FolderTreePane(props: FolderTreePaneProps) {
  const style = { "--file-area-indent": `${props.level * 14}px` } as CSSProperties;
  return (
    <ul className="file-area-tree">
      {props.nodes.map((node) => {
        const name = node.name || lastPathSegment(node.path) || "Untitled";
        if (!isFolderEntry(node)) {
          const Icon = entryIcon(node);
          const active = node.path === props.activePath;
          return (
            <li key={node.path} style={style}>
              <button
                type="button"
                className={active ? "file-area-row active" : "file-area-row"}
                aria-current={active ? "page" : undefined}
                onClick={() =>
                  props.onOpenDocument(node.path, { type: node.type, contentType: node.content_type ?? null })
                }
              >
                <Icon size={15} aria-hidden="true" />
                <ServiceName name={name} />
              </button>
            </li>
          );
        }
        const open = props.expanded.has(node.path);
        const folder = node.folder;
        const isAdmin = folder?.role === "admin";
        const marked = folder !== undefined && (props.menuFolderId === folder.id || props.memberFolderId === folder.id);
        const Icon = folder ? FolderLock : open ? FolderOpen : Folder;
        const listing = props.listings[node.path];
        const renaming = folder && props.renaming?.folderId === folder.id ? props.renaming : null;
        return (
          <li key={node.path} style={style}>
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
      })}
    </ul>
  );
}
