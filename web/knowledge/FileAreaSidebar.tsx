// The folder tree of the file browser: three fixed roots, then the user's secret folders with their members.
import { Plus, Upload } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { Link } from "react-router";
import {
  adminUserList,
  knowledgeFolderCreate,
  knowledgeFolderDelete,
  knowledgeFolderMemberAddByEmail,
  knowledgeFolderMemberDelete,
  knowledgeFolderMemberUpdate,
  knowledgeFolders,
  knowledgeFolderUpdate,
  knowledgeTree,
} from "./knowledgeCommands";
import { formatErrorMessage } from "./knowledgeCommands";
import { coalescedRefetch } from "../shared/coalescedRefetch";
import { useCurrentUser, useSession } from "../shared/useSession";
import type { SessionState } from "../shared/session";
import { FileAreaMemberPanel } from "./FileAreaMemberPanel";
import { keepUnchangedEntries, listingsToRefresh } from "./fileAreaRules";
import { FolderNameForm } from "./FolderNameForm";
import { FolderTreePane, type TreeListing, type TreeNode } from "./FolderTreePane";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import { eventIdOf, treeEntriesOf, type KnowledgeFolder, type PathHint } from "./knowledgeRecords";
import type { WorkspaceUser } from "./memberRules";
import { isViewer } from "./memberRules";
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

type NameForm = { name: string; error: string };

const selectServer = (state: SessionState) => state.configuredBaseUrl;

function foldersOf(response: unknown): KnowledgeFolder[] {
  const folders = (response as { folders?: unknown } | null)?.folders;
  return Array.isArray(folders) ? (folders as KnowledgeFolder[]) : [];
}

function replaceFolder(folders: KnowledgeFolder[], folder: KnowledgeFolder, atEnd = false): KnowledgeFolder[] {
  if (atEnd) return [...folders.filter((candidate) => candidate.id !== folder.id), folder];
  return folders.map((candidate) => (candidate.id === folder.id ? folder : candidate));
}

export function FileAreaSidebar({ accessToken, activePath, knowledgeEvent, onOpenDocument }: FileAreaSidebarProps) {
  const viewer = useCurrentUser();
  const server = useSession(selectServer);
  // Whose tree is shown: a renewed token of the same user on the same server keeps it.
  const scope = accessToken ? JSON.stringify([server, viewer?.id ?? null]) : null;
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  const [listings, setListings] = useState<Record<string, TreeListing>>({});
  const [folders, setFolders] = useState<KnowledgeFolder[]>([]);
  const [users, setUsers] = useState<WorkspaceUser[]>([]);
  const [createForm, setCreateForm] = useState<NameForm | null>(null);
  const [menuFolderId, setMenuFolderId] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<(NameForm & { folderId: string }) | null>(null);
  const [memberFolderId, setMemberFolderId] = useState<string | null>(null);
  const [memberEmail, setMemberEmail] = useState("");
  const [memberRole, setMemberRole] = useState("reader");
  const [memberError, setMemberError] = useState("");
  const [actionError, setActionError] = useState("");
  const [foldersError, setFoldersError] = useState("");
  const [scopeShown, setScopeShown] = useState(scope);
  const lastEventIdRef = useRef(0);
  const listingsRef = useRef(listings);
  useLayoutEffect(() => {
    listingsRef.current = listings;
  });
  const rootRef = useRef<HTMLElement>(null);

  if (scopeShown !== scope) {
    setScopeShown(scope);
    setExpanded(new Set());
    setListings({});
    setFolders([]);
    setUsers([]);
    setCreateForm(null);
    setMenuFolderId(null);
    setRenaming(null);
    setMemberFolderId(null);
    setActionError("");
    setFoldersError("");
  }

  // Refetches run one at a time per target, the last ask folded into one more request; an answer for
  // a user or server no longer shown is dropped.
  const scopeRef = useRef(scope);
  useLayoutEffect(() => {
    scopeRef.current = scope;
  }, [scope]);
  const [refetch] = useState(() => coalescedRefetch<string>());
  useEffect(() => () => refetch.cancel(), [refetch, scope]);

  // Counts the folder changes this window saved; a list read while one was saved may not hold it.
  const savedChanges = useRef(0);
  const loadFolders = useCallback(() => {
    if (!accessToken) return;
    const current = () => scopeRef.current === scope;
    // A failed read keeps the folders shown and says why they may be out of date.
    const read = () => {
      const changesBefore = savedChanges.current;
      return knowledgeFolders(accessToken).then(
        (response) => {
          if (!current()) return;
          // Read again rather than undo a change saved while this read ran.
          if (savedChanges.current !== changesBefore) {
            refetch.request("folders", read);
            return;
          }
          setFolders(foldersOf(response));
          setFoldersError("");
        },
        (error) => current() && setFoldersError(formatErrorMessage(error)),
      );
    };
    refetch.request("folders", read);
  }, [accessToken, refetch, scope]);

  useEffect(loadFolders, [loadFolders]);

  const list = useCallback(
    (path: string, force = false) => {
      if (!accessToken) return;
      const listing = listingsRef.current[path];
      if (!force && (listing?.loading || listing?.loaded)) return;
      const current = () => scopeRef.current === scope;
      const settle = (next: (previous: TreeListing | undefined) => TreeListing) => {
        if (current()) setListings((shown) => ({ ...shown, [path]: next(shown[path]) }));
      };
      refetch.request(`listing:${path}`, () => {
        const shown = listingsRef.current[path];
        const loading = { entries: shown?.entries ?? [], error: false, loaded: shown?.loaded ?? false, loading: true };
        listingsRef.current = { ...listingsRef.current, [path]: loading };
        setListings((listings) => ({ ...listings, [path]: loading }));
        return knowledgeTree(accessToken, path, 1).then(
          (tree) =>
            settle((previous) => ({
              entries: keepUnchangedEntries(previous?.entries ?? [], treeEntriesOf(tree)),
              error: false,
              loaded: true,
              loading: false,
            })),
          () => settle(() => ({ entries: [], error: true, loaded: true, loading: false })),
        );
      });
    },
    [accessToken, refetch, scope],
  );

  useEffect(() => {
    for (const path of expanded) list(path);
  }, [expanded, listings, list]);

  useEffect(() => {
    const id = eventIdOf(knowledgeEvent);
    if (id === null || id <= lastEventIdRef.current || !knowledgeEvent) return;
    lastEventIdRef.current = id;
    if (knowledgeEvent.event_type === "folder") {
      loadFolders();
      return;
    }
    if (typeof knowledgeEvent.path !== "string") return;
    const loaded = Object.entries(listingsRef.current)
      .filter(([, listing]) => listing.loaded)
      .map(([path]) => path);
    const parent = typeof knowledgeEvent.parent_path === "string" ? knowledgeEvent.parent_path : null;
    for (const path of listingsToRefresh(loaded, knowledgeEvent.path, parent)) list(path, true);
  }, [knowledgeEvent, list, loadFolders]);

  const closeAll = useCallback(() => {
    setCreateForm(null);
    setMenuFolderId(null);
    setRenaming(null);
    setMemberFolderId(null);
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && closeAll();
    const onPointer = (event: PointerEvent) => {
      if (rootRef.current && event.target instanceof Node && !rootRef.current.contains(event.target)) {
        setMenuFolderId(null);
        setMemberFolderId(null);
      }
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPointer);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onPointer);
    };
  }, [closeAll]);

  const toggle = (path: string) => {
    const opening = !expanded.has(path);
    setExpanded((current) => {
      const next = new Set(current);
      if (opening) next.add(path);
      else next.delete(path);
      return next;
    });
    if (opening) list(path, true);
  };

  // Checks the typed name, saves it, and keeps the form open with the error when the save fails.
  const saveName = async <F extends NameForm>(
    event: FormEvent,
    form: F | null,
    setForm: (form: F | null) => void,
    save: (token: string, name: string, form: F) => Promise<KnowledgeFolder>,
    atEnd: boolean,
  ) => {
    event.preventDefault();
    if (!form || !accessToken) return;
    const name = form.name.trim();
    if (!name) {
      setForm({ ...form, error: "Enter a folder name." });
      return;
    }
    try {
      const folder = await save(accessToken, name, form);
      savedChanges.current += 1;
      setFolders((current) => replaceFolder(current, folder, atEnd));
      setForm(null);
    } catch (error) {
      setForm({ ...form, error: formatErrorMessage(error) });
    }
  };
  const submitCreate = (event: FormEvent) =>
    saveName(event, createForm, setCreateForm, (token, name) => knowledgeFolderCreate(token, name, []), true);
  const submitRename = (event: FormEvent) =>
    saveName(
      event,
      renaming,
      setRenaming,
      (token, name, form) => knowledgeFolderUpdate(token, form.folderId, name),
      false,
    );

  const deleteFolder = async (folder: KnowledgeFolder) => {
    if (!accessToken || !window.confirm(`Delete "${folder.name}"?`)) return;
    setMenuFolderId(null);
    setActionError("");
    try {
      await knowledgeFolderDelete(accessToken, folder.id);
      savedChanges.current += 1;
      setFolders((current) => current.filter((candidate) => candidate.id !== folder.id));
      setExpanded((current) => {
        const next = new Set(current);
        next.delete(folder.code);
        return next;
      });
    } catch (error) {
      // Shown above the tree: the rename form that would otherwise hold it is closed.
      setActionError(formatErrorMessage(error));
    }
  };

  const openMembers = (folder: KnowledgeFolder) => {
    setMemberFolderId(folder.id);
    setMenuFolderId(null);
    setMemberEmail("");
    setMemberError("");
    if (!accessToken) return;
    adminUserList(accessToken).then(
      (answer: unknown) => {
        const list: WorkspaceUser[] = Array.isArray(answer)
          ? answer
          : ((answer as { users?: WorkspaceUser[] } | null)?.users ?? []);
        setUsers(list.filter((user) => user.is_active === true));
      },
      () => setUsers([]),
    );
  };

  const memberFolder = folders.find((folder) => folder.id === memberFolderId) ?? null;

  const runMemberChange = async (change: () => Promise<KnowledgeFolder | null>) => {
    setMemberError("");
    try {
      const folder = await change();
      savedChanges.current += 1;
      if (folder) setFolders((current) => replaceFolder(current, folder));
      else loadFolders();
      return true;
    } catch (error) {
      setMemberError(formatErrorMessage(error));
      return false;
    }
  };

  const addMember = async () => {
    if (!memberFolder || !accessToken) return;
    const email = memberEmail.trim();
    if (!email) {
      setMemberError("Enter an email address.");
      return;
    }
    const added = await runMemberChange(() =>
      knowledgeFolderMemberAddByEmail(accessToken, memberFolder.id, email, memberRole),
    );
    if (added) {
      setMemberEmail("");
      setMemberRole("reader");
    }
  };

  const isSelf = (userId: string, label: string) => isViewer({ userId, email: label, role: "" }, viewer);

  const changeRole = (member: { userId: string; label: string }, role: string, current: string) => {
    if (!memberFolder || !accessToken || role === current) return;
    if (isSelf(member.userId, member.label)) {
      setMemberError("You cannot change your own access to this folder.");
      return;
    }
    void runMemberChange(() => knowledgeFolderMemberUpdate(accessToken, memberFolder.id, member.userId, role));
  };

  const removeMember = (member: { userId: string; label: string }) => {
    if (!memberFolder || !accessToken) return;
    if (isSelf(member.userId, member.label)) {
      setMemberError("You cannot remove yourself from this folder.");
      return;
    }
    void runMemberChange(async () => {
      await knowledgeFolderMemberDelete(accessToken, memberFolder.id, member.userId);
      return null;
    });
  };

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
