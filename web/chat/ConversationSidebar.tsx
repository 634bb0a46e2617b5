// The sidebar's conversations, grouped by project, with inline create and rename, floating menus and
// delete confirmations.
import { AlertCircle, ChevronDown, ChevronRight, Loader2, MoreHorizontal, Plus, X } from "lucide-react";
import {
  useCallback,
  useEffect,
  useReducer,
  useRef,
  useState,
  type Dispatch,
  type FormEvent,
  type ReactNode,
  type SetStateAction,
} from "react";
import { createPortal } from "react-dom";
import { formatErrorMessage } from "../shared/errorMessage";
import { ModalFrame } from "../shared/ModalFrame";
import { useMenu } from "../shared/useMenu";
import type { ChatConversationSummary } from "./useChatController";
import type { ChatProject, ChatProjectTarget } from "./useChatProjects";
import {
  conversationMenuHeight,
  conversationMenuWidth,
  conversationStatus,
  expandedGroupsKey,
  groupConversations,
  parseExpandedGroups,
  placeMenu,
  projectMenuHeight,
  projectMenuWidth,
  shortDate,
  shownRowCount,
  type ConversationGroup,
  type MenuPlacement,
} from "./sidebar/sidebarRules";
import "./sidebar/ConversationSidebar.css";

export type ConversationSidebarProps = {
  activeChatConversationId: string | null;
  activeChatProjectTarget: ChatProjectTarget;
  chatConversations: ChatConversationSummary[];
  chatProjects: ChatProject[];
  conversationIdToKey: Record<string, string>;
  conversationSidebarStatuses: Record<string, string>;
  isBusy: boolean;
  isLoadingChatHistory: boolean;
  projectCreationRequestId: number;
  onCreateProject: (name: string) => unknown;
  onStartCreateProject: () => void;
  onDeleteConversation: (conversationId: string) => unknown;
  onDeleteProject: (projectId: string) => unknown;
  onMoveConversation: (conversationId: string, projectId: string | null) => unknown;
  onNewChat: () => void;
  onOpenChatConversation: (conversationId: string) => void;
  onRenameConversation: (conversationId: string, title: string) => unknown;
  onRenameProject: (projectId: string, name: string) => unknown;
  onSelectProjectTarget: (target: ChatProjectTarget) => void;
};

type OpenMenu = { kind: "project" | "conversation"; id: string; trigger: HTMLElement; height: number };
type InlineEdit = { id: string; text: string; error: string };

function readExpanded(): Set<string> {
  try {
    return parseExpandedGroups(window.localStorage.getItem(expandedGroupsKey));
  } catch {
    return new Set();
  }
}

function writeExpanded(groups: Set<string>) {
  try {
    window.localStorage.setItem(expandedGroupsKey, JSON.stringify([...groups]));
  } catch {
    // Storage may be full or blocked; the expansion then lasts for this page only.
  }
}

// Saves what an inline form holds: an empty text shows `emptyError`, a failed save keeps the form open
// with the error, a saved one closes it.
async function saveInline<F extends { error: string }>(
  form: F | null,
  textOf: (form: F) => string,
  emptyError: string,
  setForm: Dispatch<SetStateAction<F | null>>,
  save: (text: string, form: F) => unknown,
) {
  if (!form) return;
  const text = textOf(form).trim();
  if (!text) {
    setForm({ ...form, error: emptyError });
    return;
  }
  try {
    await save(text, form);
    setForm(null);
  } catch (error) {
    setForm((current) => (current ? { ...current, error: formatErrorMessage(error) } : current));
  }
}

function InlineForm(props: {
  label: string;
  placeholder?: string;
  value: string;
  error: string;
  autoFocus?: boolean;
  onChange: (value: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
  disabled: boolean;
}) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <form className="sidebar-inline-form" onSubmit={submit}>
      <div className="sidebar-inline-row">
        <input
          aria-label={props.label}
          placeholder={props.placeholder}
          value={props.value}
          autoFocus={props.autoFocus}
          disabled={props.disabled}
          onChange={(event) => props.onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Escape") props.onCancel();
          }}
        />
        <button type="submit" className="sidebar-inline-confirm" disabled={props.disabled}>
          Save
        </button>
        <button type="button" className="sidebar-inline-cancel" aria-label="Cancel" onClick={props.onCancel}>
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      {props.error ? (
        <p className="sidebar-inline-error" role="alert">
          {props.error}
        </p>
      ) : null}
    </form>
  );
}

function StatusMark({ status }: { status: string | undefined }) {
  if (status === "streaming") {
    return (
      <span className="conversation-status streaming" role="img" aria-label="Chat is streaming" title="Streaming">
        <Loader2 size={12} aria-hidden="true" />
      </span>
    );
  }
  if (status === "error") {
    return (
      <span className="conversation-status error" role="img" aria-label="Chat has an error" title="Error">
        <AlertCircle size={12} aria-hidden="true" />
      </span>
    );
  }
  if (status === "done-unread") {
    return (
      <span
        className="conversation-status unread"
        role="img"
        aria-label="Chat has new completed response"
        title="New response"
      />
    );
  }
  return null;
}

function ConfirmDialog(props: {
  title: string;
  text: string;
  busy: boolean;
  opener: HTMLElement;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return createPortal(
    <ModalFrame
      className="login-modal sidebar-confirm"
      ariaLabelledBy="sidebar-confirm-title"
      onCancel={props.onCancel}
      returnFocusTo={props.opener}
    >
      <button type="button" className="sidebar-confirm-close" aria-label="Close" onClick={props.onCancel}>
        <X size={16} aria-hidden="true" />
      </button>
      <h2 id="sidebar-confirm-title">{props.title}</h2>
      <p>{props.text}</p>
      <div className="sidebar-confirm-actions">
        <button type="button" className="auth-button secondary" data-autofocus onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="auth-button danger" disabled={props.busy} onClick={props.onConfirm}>
          Delete
        </button>
      </div>
    </ModalFrame>,
    document.body,
  );
}

function FloatingMenu(props: {
  menu: OpenMenu;
  label: string;
  width: number;
  onClose: () => void;
  children: ReactNode;
}) {
  const { menu, width, onClose } = props;
  const ref = useRef<HTMLDivElement>(null);
  // Resizes and scrolls only ask for a new render; the placement is read from the trigger each time.
  const [, place] = useReducer((count: number) => count + 1, 0);
  const placement: MenuPlacement = placeMenu(menu.trigger.getBoundingClientRect(), width, menu.height, {
    width: window.innerWidth,
    height: window.innerHeight,
  });
  useEffect(() => {
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (ref.current?.contains(target) || menu.trigger.contains(target)) return;
      onClose();
    };
    document.addEventListener("pointerdown", onPointer);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer);
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
    };
  }, [menu, onClose, place]);
  const onMenuKeyDown = useMenu({ open: true, menuRef: ref, trigger: menu.trigger, onClose });

  return createPortal(
    <div
      ref={ref}
      className={placement.upward ? "sidebar-floating-menu upward" : "sidebar-floating-menu"}
      role="menu"
      aria-label={props.label}
      onKeyDown={onMenuKeyDown}
      style={{ width, left: placement.left, top: placement.top, bottom: placement.bottom }}
    >
      {props.children}
    </div>,
    document.body,
  );
}

// A row's options button and its floating menu: Rename first, Delete last, the row's own items between.
function RowMenu(props: {
  name: string;
  menu: OpenMenu | null;
  width: number;
  onToggle: (trigger: HTMLElement) => void;
  onClose: () => void;
  onRename: () => void;
  onDelete: (opener: HTMLElement) => void;
  children?: ReactNode;
}) {
  const { menu, onClose } = props;
  const choose = (action: () => void) => () => {
    onClose();
    action();
  };
  return (
    <>
      <button
        type="button"
        className="sidebar-menu-trigger"
        aria-label={`Options for ${props.name}`}
        aria-haspopup="menu"
        aria-expanded={menu !== null}
        onClick={(event) => props.onToggle(event.currentTarget)}
      >
        <MoreHorizontal size={14} aria-hidden="true" />
      </button>
      {menu ? (
        <FloatingMenu menu={menu} label={`${props.name} actions`} width={props.width} onClose={onClose}>
          <button type="button" role="menuitem" onClick={choose(props.onRename)}>
            Rename
          </button>
          {props.children}
          <button type="button" role="menuitem" className="danger" onClick={choose(() => props.onDelete(menu.trigger))}>
            Delete
          </button>
        </FloatingMenu>
      ) : null}
    </>
  );
}

export function ConversationSidebar(props: ConversationSidebarProps) {
  const [expanded, setExpanded] = useState<Set<string>>(readExpanded);
  const [creating, setCreating] = useState<{ name: string; error: string; requestId: number } | null>(null);
  const [projectRename, setProjectRename] = useState<InlineEdit | null>(null);
  const [conversationRename, setConversationRename] = useState<InlineEdit | null>(null);
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [confirmConversation, setConfirmConversation] = useState<{ id: string; opener: HTMLElement } | null>(null);
  const [confirmProject, setConfirmProject] = useState<{ project: ChatProject; opener: HTMLElement } | null>(null);
  const [loadMorePresses, setLoadMorePresses] = useState<Record<string, number>>({});
  const seenCreationRequest = useRef(props.projectCreationRequestId);

  const groups = groupConversations(props.chatConversations, props.chatProjects);
  const disabled = props.isLoadingChatHistory;

  useEffect(() => {
    const requestId = props.projectCreationRequestId;
    if (requestId === 0 || requestId === seenCreationRequest.current) return;
    seenCreationRequest.current = requestId;
    setCreating({ name: "", error: "", requestId });
  }, [props.projectCreationRequestId]);

  const setGroupExpanded = (key: string, open: boolean) => {
    setExpanded((current) => {
      if (current.has(key) === open) return current;
      const next = new Set(current);
      if (open) next.add(key);
      else next.delete(key);
      writeExpanded(next);
      return next;
    });
  };
  const closeMenu = useCallback(() => setMenu(null), []);
  const menuOf = (kind: OpenMenu["kind"], id: string) => (menu?.kind === kind && menu.id === id ? menu : null);
  const toggleMenu = (kind: OpenMenu["kind"], id: string, trigger: HTMLElement) => {
    setMenu((current) =>
      current && current.kind === kind && current.id === id
        ? null
        : {
            kind,
            id,
            trigger,
            height: kind === "project" ? projectMenuHeight : conversationMenuHeight(props.chatProjects.length),
          },
    );
  };

  const submitCreate = () =>
    saveInline(
      creating,
      (form) => form.name,
      "Enter a project name.",
      setCreating,
      (name) => props.onCreateProject(name),
    );
  const submitProjectRename = () =>
    saveInline(
      projectRename,
      (form) => form.text,
      "Enter a project name.",
      setProjectRename,
      (name, form) => props.onRenameProject(form.id, name),
    );
  const submitConversationRename = () =>
    saveInline(
      conversationRename,
      (form) => form.text,
      "Enter a conversation title.",
      setConversationRename,
      (title, form) => props.onRenameConversation(form.id, title),
    );

  const moveDestinations = [
    { id: null as string | null, name: "Conversations" },
    ...groups.slice(1).map((g) => ({ id: g.key as string | null, name: g.name })),
  ];
  const allEmpty =
    groups.every((group) => group.conversations.length === 0) && props.chatProjects.length === 0 && !creating;

  const renderRows = (group: ConversationGroup<ChatConversationSummary, ChatProject>) => {
    if (group.conversations.length === 0) return <p className="conversation-group-empty">No chats.</p>;
    const shown = shownRowCount(group.conversations.length, loadMorePresses[group.key] ?? 0);
    return (
      <>
        <ul className="conversation-list">
          {group.conversations.slice(0, shown).map((conversation) => {
            const title = conversation.title || "New chat";
            const current = conversation.id === props.activeChatConversationId;
            if (conversationRename?.id === conversation.id) {
              return (
                <li key={conversation.id}>
                  <InlineForm
                    label={`Rename ${title}`}
                    value={conversationRename.text}
                    error={conversationRename.error}
                    autoFocus
                    disabled={props.isBusy}
                    onChange={(text) => setConversationRename({ ...conversationRename, text })}
                    onSubmit={() => void submitConversationRename()}
                    onCancel={() => setConversationRename(null)}
                  />
                </li>
              );
            }
            return (
              <li key={conversation.id} className="conversation-row">
                <button
                  type="button"
                  className={current ? "conversation-item active" : "conversation-item"}
                  aria-current={current ? "page" : undefined}
                  onClick={() => props.onOpenChatConversation(conversation.id)}
                >
                  <span className="conversation-title">{title}</span>
                  <StatusMark
                    status={conversationStatus(
                      conversation.id,
                      props.conversationIdToKey,
                      props.conversationSidebarStatuses,
                    )}
                  />
                  <span className="conversation-date">{shortDate(conversation.updated_at)}</span>
                </button>
                <RowMenu
                  name={title}
                  menu={menuOf("conversation", conversation.id)}
                  width={conversationMenuWidth}
                  onToggle={(trigger) => toggleMenu("conversation", conversation.id, trigger)}
                  onClose={closeMenu}
                  onRename={() => setConversationRename({ id: conversation.id, text: title, error: "" })}
                  onDelete={(opener) => setConfirmConversation({ id: conversation.id, opener })}
                >
                  <div className="sidebar-menu-separator" role="separator" />
                  <div className="sidebar-menu-label">Move to project</div>
                  {moveDestinations.map((destination) => (
                    <button
                      key={destination.id ?? "unfiled"}
                      type="button"
                      role="menuitem"
                      disabled={(conversation.project_id ?? null) === destination.id}
                      onClick={() => {
                        closeMenu();
                        void props.onMoveConversation(conversation.id, destination.id);
                      }}
                    >
                      {destination.name}
                    </button>
                  ))}
                  <div className="sidebar-menu-separator" role="separator" />
                </RowMenu>
              </li>
            );
          })}
        </ul>
        {shown < group.conversations.length ? (
          <button
            type="button"
            className="conversation-load-more"
            onClick={() =>
              setLoadMorePresses((current) => ({ ...current, [group.key]: (current[group.key] ?? 0) + 1 }))
            }
          >
            Load more
          </button>
        ) : null}
      </>
    );
  };

  return (
    <div className="conversation-sidebar">
      <div className="conversation-sidebar-header">
        <span className="conversation-sidebar-label">Projects</span>
        <button
          type="button"
          className="sidebar-icon-button"
          aria-label="New project"
          title="New project"
          disabled={disabled}
          onClick={props.onStartCreateProject}
        >
          <Plus size={14} aria-hidden="true" />
        </button>
      </div>
      {creating ? (
        <InlineForm
          label="New project name"
          placeholder="New project"
          value={creating.name}
          error={creating.error}
          key={creating.requestId}
          autoFocus
          disabled={props.isBusy}
          onChange={(name) => setCreating({ ...creating, name })}
          onSubmit={() => void submitCreate()}
          onCancel={() => setCreating(null)}
        />
      ) : null}
      {allEmpty ? <p className="conversation-sidebar-empty">No chats yet.</p> : null}
      {allEmpty
        ? null
        : groups.map((group) => {
            const isOpen = expanded.has(group.key);
            const isTarget = props.activeChatProjectTarget === group.key;
            const project = group.project;
            return (
              <section key={group.key} className="conversation-group" aria-label={group.name}>
                {project && projectRename?.id === project.id ? (
                  <InlineForm
                    label={`Rename ${project.name}`}
                    value={projectRename.text}
                    error={projectRename.error}
                    autoFocus
                    disabled={props.isBusy}
                    onChange={(text) => setProjectRename({ ...projectRename, text })}
                    onSubmit={() => void submitProjectRename()}
                    onCancel={() => setProjectRename(null)}
                  />
                ) : (
                  <div className={isTarget ? "conversation-group-header active" : "conversation-group-header"}>
                    <button
                      type="button"
                      className="conversation-group-toggle"
                      aria-expanded={isOpen}
                      disabled={disabled}
                      onClick={() => setGroupExpanded(group.key, !isOpen)}
                    >
                      {isOpen ? (
                        <ChevronDown size={14} aria-hidden="true" />
                      ) : (
                        <ChevronRight size={14} aria-hidden="true" />
                      )}
                      <span>{group.name}</span>
                    </button>
                    {project ? (
                      <RowMenu
                        name={project.name}
                        menu={menuOf("project", project.id)}
                        width={projectMenuWidth}
                        onToggle={(trigger) => toggleMenu("project", project.id, trigger)}
                        onClose={closeMenu}
                        onRename={() => {
                          setGroupExpanded(project.id, true);
                          setProjectRename({ id: project.id, text: project.name, error: "" });
                        }}
                        onDelete={(opener) => setConfirmProject({ project, opener })}
                      />
                    ) : null}
                    <button
                      type="button"
                      className="sidebar-menu-trigger"
                      aria-label={`New chat in ${group.name}`}
                      title={`New chat in ${group.name}`}
                      onClick={() => {
                        setGroupExpanded(group.key, true);
                        props.onSelectProjectTarget(group.key);
                        props.onNewChat();
                      }}
                    >
                      <Plus size={14} aria-hidden="true" />
                    </button>
                  </div>
                )}
                {isOpen ? renderRows(group) : null}
              </section>
            );
          })}

      {confirmProject ? (
        <ConfirmDialog
          title="Delete project?"
          text={`“${confirmProject.project.name}” will be deleted. Its chats will move back to Conversations.`}
          busy={props.isBusy}
          opener={confirmProject.opener}
          onCancel={() => setConfirmProject(null)}
          onConfirm={() => {
            const id = confirmProject.project.id;
            setConfirmProject(null);
            void props.onDeleteProject(id);
          }}
        />
      ) : null}
      {confirmConversation ? (
        <ConfirmDialog
          title="Delete chat?"
          text="This cannot be undone."
          busy={false}
          opener={confirmConversation.opener}
          onCancel={() => setConfirmConversation(null)}
          onConfirm={() => {
            const id = confirmConversation.id;
            setConfirmConversation(null);
            void props.onDeleteConversation(id);
          }}
        />
      ) : null}
    </div>
  );
}
