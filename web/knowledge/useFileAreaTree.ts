// The file browser's tree: the listings of the open folders, the user's secret folders and their
// members, and the forms and menus that change them. Knowledge events refresh what they touch.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import { adminUserList } from "../client/wrappers/admin";
import {
  knowledgeFolderCreate,
  knowledgeFolderDelete,
  knowledgeFolderMemberAddByEmail,
  knowledgeFolderMemberDelete,
  knowledgeFolderMemberUpdate,
  knowledgeFolders,
  knowledgeFolderUpdate,
  knowledgeTree,
} from "../client/wrappers/knowledge";
import { coalescedRefetch } from "../shared/coalescedRefetch";
import { formatErrorMessage } from "../shared/errorMessage";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import type { SessionState } from "../shared/session";
import { useCurrentUser, useSession } from "../shared/useSession";
import { keepUnchangedEntries, listingsToRefresh } from "./fileAreaRules";
import type { TreeListing } from "./FolderTreePane";
import { eventIdOf, treeEntriesOf, type KnowledgeFolder } from "./knowledgeRecords";
import { isViewer, type WorkspaceUser } from "./memberRules";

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

export function useFileAreaTree(accessToken: string | null, knowledgeEvent: KnowledgeEvent | null) {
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

  return {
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
  };
}
