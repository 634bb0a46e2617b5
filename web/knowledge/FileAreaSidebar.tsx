// The folder tree of the file browser: three fixed roots, then the user's secret folders with their members.
import { Plus, Upload } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { Link } from "react-router";
import { FileAreaMemberPanel } from "./FileAreaMemberPanel";
import { FolderNameForm } from "./FolderNameForm";
import { FolderTreePane, type TreeNode } from "./FolderTreePane";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import type { KnowledgeFolder, PathHint } from "./knowledgeRecords";
import { useFileAreaTree } from "./useFileAreaTree";
import "./knowledge.css";

export const fileAreaRoots: readonly TreeNode[] = [
  { name: "Workspace", path: "workspace", type: "directory" },
  { name: "Private", path: "~", type: "directory" },
  { name: "Skills", path: "skills", type: "directory" },
];

export type FileAreaSidebarProps = {
  accessToken: string | null;
  activePath: string | null;
  knowledgeEvent: KnowledgeEvent | null;
  onOpenDocument: (path: string, hint: PathHint) => void;
};

export function FileAreaSidebar({ accessToken, activePath, knowledgeEvent, onOpenDocument }: FileAreaSidebarProps) {
  const {
    viewer,
    expanded,
    listings,
    folders,
    users,
    createForm,
    setCreateForm,
    menuFolderId,
    setMenuFolderId,
    renaming,
    setRenaming,
    memberFolderId,
    setMemberFolderId,
    memberEmail,
    setMemberEmail,
    memberRole,
    setMemberRole,
    memberError,
    actionError,
    foldersError,
    rootRef,
    toggle,
    submitCreate,
    submitRename,
    deleteFolder,
    openMembers,
    memberFolder,
    addMember,
    changeRole,
    removeMember,
  } = useFileAreaTree(accessToken, knowledgeEvent);

  // The rows get callbacks that keep their identity and call the latest handlers, so a render of the
  // sidebar (a new event, a keystroke in a form) does not render every row again.
  const handlers = {
    onToggle: toggle,
    onOpenDocument,
    onOpenMembers: openMembers,
    onToggleMenu: (folder: KnowledgeFolder) => setMenuFolderId((current) => (current === folder.id ? null : folder.id)),
    onStartRename: (folder: KnowledgeFolder) => {
      setMenuFolderId(null);
      setRenaming({ folderId: folder.id, name: folder.name, error: "" });
    },
    onRenameChange: (name: string) => setRenaming((current) => (current ? { ...current, name } : current)),
    onRenameSubmit: submitRename,
    onRenameCancel: () => setRenaming(null),
    onDelete: deleteFolder,
  };
  const handlersRef = useRef(handlers);
  useLayoutEffect(() => {
    handlersRef.current = handlers;
  });
  const [treeActions] = useState(() => ({
    onToggle: (path: string) => handlersRef.current.onToggle(path),
    onOpenDocument: (path: string, hint: PathHint) => handlersRef.current.onOpenDocument(path, hint),
    onOpenMembers: (folder: KnowledgeFolder) => handlersRef.current.onOpenMembers(folder),
    onToggleMenu: (folder: KnowledgeFolder) => handlersRef.current.onToggleMenu(folder),
    onStartRename: (folder: KnowledgeFolder) => handlersRef.current.onStartRename(folder),
    onRenameChange: (name: string) => handlersRef.current.onRenameChange(name),
    onRenameSubmit: (event: FormEvent) => handlersRef.current.onRenameSubmit(event),
    onRenameCancel: () => handlersRef.current.onRenameCancel(),
    onDelete: (folder: KnowledgeFolder) => handlersRef.current.onDelete(folder),
  }));

  const nodes = useMemo<TreeNode[]>(
    () => [
      ...fileAreaRoots,
      ...folders.map((folder) => ({ name: folder.name, path: folder.code, type: "folder", folder })),
    ],
    [folders],
  );

  return (
    <nav ref={rootRef} className="file-area-sidebar" aria-label="File areas">
      <header className="file-area-header">
        <h2>Files</h2>
        <button
          type="button"
          className="icon-button"
          aria-label="Add folder"
          title="Add folder"
          onClick={() => setCreateForm({ name: "", error: "" })}
        >
          <Plus size={16} aria-hidden="true" />
        </button>
        <Link className="icon-button" to="/file-drop" aria-label="Open file drop" title="File Drop">
          <Upload size={16} aria-hidden="true" />
        </Link>
      </header>
      {foldersError ? (
        <p className="error-banner" role="alert">
          {foldersError}
        </p>
      ) : null}
      {actionError ? (
        <p className="error-banner" role="alert">
          {actionError}
        </p>
      ) : null}
      <div
        className="file-area-list"
        onContextMenu={(event) => {
          if (event.target !== event.currentTarget) return;
          event.preventDefault();
          setCreateForm({ name: "", error: "" });
        }}
      >
        {createForm ? (
          <FolderNameForm
            name={createForm.name}
            error={createForm.error}
            submitLabel="Create folder"
            onChange={(name) => setCreateForm({ ...createForm, name })}
            onSubmit={submitCreate}
            onCancel={() => setCreateForm(null)}
          />
        ) : null}
        <FolderTreePane
          nodes={nodes}
          level={0}
          activePath={activePath}
          expanded={expanded}
          listings={listings}
          menuFolderId={menuFolderId}
          memberFolderId={memberFolderId}
          renaming={renaming}
          {...treeActions}
        />
      </div>
      {memberFolder ? (
        <FileAreaMemberPanel
          folder={memberFolder}
          users={users}
          viewer={viewer ? { id: viewer.id, email: viewer.email } : null}
          email={memberEmail}
          role={memberRole}
          error={memberError}
          onEmailChange={setMemberEmail}
          onRoleChange={setMemberRole}
          onAdd={addMember}
          onChangeRole={changeRole}
          onRemove={removeMember}
          onClose={() => setMemberFolderId(null)}
        />
      ) : null}
    </nav>
  );
}
