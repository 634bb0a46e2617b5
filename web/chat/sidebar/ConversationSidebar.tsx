// The sidebar's conversations, grouped by project, with inline create and rename, floating menus and
// delete confirmations.
import { ChevronDown, ChevronRight, Plus } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { ChatConversationSummary } from "../useChatController";
import type { ChatProject, ChatProjectTarget } from "../useChatProjects";
import {
  conversationMenuHeight,
  conversationMenuWidth,
  conversationStatus,
  groupConversations,
  projectMenuHeight,
  projectMenuWidth,
  shortDate,
  shownRowCount,
  type ConversationGroup,
} from "./sidebarRules";
import { ConfirmDialog } from "./ConfirmDialog";
import { readExpanded, writeExpanded } from "./expandedGroups";
import type { OpenMenu } from "./FloatingMenu";
import { InlineForm } from "./InlineForm";
import { RowMenu } from "./RowMenu";
import { saveInline } from "./saveInline";
import { StatusMark } from "./StatusMark";
import "./ConversationSidebar.css";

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

type InlineEdit = { id: string; text: string; error: string };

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
