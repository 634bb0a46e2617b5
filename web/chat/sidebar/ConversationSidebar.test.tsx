import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConversationSidebar, type ConversationSidebarProps } from "./ConversationSidebar";
import { expandedGroupsKey } from "./sidebarRules";

const project = (id: string, name: string) => ({ id, name, user_id: "u", created_at: "", updated_at: "" });
const conversation = (id: string, projectId: string | null, title = id) => ({
  id,
  project_id: projectId,
  title,
  created_at: "2026-01-01T00:00:00Z",
  updated_at: "2026-01-01T00:00:00Z",
});

function renderSidebar(overrides: Partial<ConversationSidebarProps> = {}) {
  const props: ConversationSidebarProps = {
    activeChatConversationId: null,
    activeChatProjectTarget: null,
    chatConversations: [],
    chatProjects: [],
    conversationIdToKey: {},
    conversationSidebarStatuses: {},
    isBusy: false,
    isLoadingChatHistory: false,
    projectCreationRequestId: 0,
    onCreateProject: vi.fn(async () => {}),
    onStartCreateProject: vi.fn(),
    onDeleteConversation: vi.fn(),
    onDeleteProject: vi.fn(),
    onMoveConversation: vi.fn(),
    onNewChat: vi.fn(),
    onOpenChatConversation: vi.fn(),
    onRenameConversation: vi.fn(async () => {}),
    onRenameProject: vi.fn(async () => {}),
    onSelectProjectTarget: vi.fn(),
    ...overrides,
  };
  return { ...render(<ConversationSidebar {...props} />), props };
}

afterEach(() => window.localStorage.clear());

describe("ConversationSidebar", () => {
  it("reads no chats when nothing exists", () => {
    renderSidebar();
    expect(screen.getByText("No chats yet.")).toBeInTheDocument();
  });

  it("restores no expansion from a stored value that is not an array, and stores each change", () => {
    window.localStorage.setItem(expandedGroupsKey, '{"unfiled":true}');
    renderSidebar({ chatConversations: [conversation("c1", null, "First")] });
    expect(screen.queryByText("First")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Conversations" }));
    expect(screen.getByText("First")).toBeInTheDocument();
    expect(window.localStorage.getItem(expandedGroupsKey)).toBe('["unfiled"]');
  });

  it("pages a group of 85 by 30, then 50", () => {
    window.localStorage.setItem(expandedGroupsKey, '["unfiled"]');
    const many = Array.from({ length: 85 }, (_, i) => conversation(`c${i}`, null));
    renderSidebar({ chatConversations: many });
    const rows = () => document.querySelectorAll(".conversation-row").length;
    expect(rows()).toBe(30);
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    expect(rows()).toBe(80);
    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    expect(rows()).toBe(85);
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
  });

  it("refuses a blank project rename without calling the server", () => {
    const { props } = renderSidebar({ chatProjects: [project("p1", "Plans")] });
    fireEvent.click(screen.getByRole("button", { name: "Options for Plans" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    const input = screen.getByRole("textbox", { name: "Rename Plans" });
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.submit(input.closest("form")!);
    expect(screen.getByRole("alert")).toHaveTextContent("Enter a project name.");
    expect(props.onRenameProject).not.toHaveBeenCalled();
  });

  it("opens the new-project form on a creation request and shows a failure under it", async () => {
    const onCreateProject = vi.fn(async () => {
      throw new Error("Name taken");
    });
    const { rerender, props } = renderSidebar({ onCreateProject });
    rerender(<ConversationSidebar {...props} projectCreationRequestId={1} />);
    const input = screen.getByRole("textbox", { name: "New project name" });
    expect(input).toHaveFocus();
    fireEvent.change(input, { target: { value: "  Plans " } });
    fireEvent.submit(input.closest("form")!);
    expect(onCreateProject).toHaveBeenCalledWith("Plans");
    expect(await screen.findByRole("alert")).toHaveTextContent("Name taken");
  });

  it("shows a failed conversation rename as a plain sentence, without the service's code", async () => {
    window.localStorage.setItem(expandedGroupsKey, '["unfiled"]');
    const onRenameConversation = vi.fn(async () => {
      throw { code: "not_found", message: "Conversation not found.", status: 404 };
    });
    renderSidebar({ chatConversations: [conversation("c1", null, "Draft")], onRenameConversation });
    fireEvent.click(screen.getByRole("button", { name: "Options for Draft" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    const input = screen.getByRole("textbox", { name: "Rename Draft" });
    fireEvent.change(input, { target: { value: "Plans" } });
    fireEvent.submit(input.closest("form")!);
    expect(await screen.findByRole("alert")).toHaveTextContent(/^Conversation not found\.$/);
  });

  it("moves a conversation through its menu, with its own group disabled", () => {
    window.localStorage.setItem(expandedGroupsKey, '["p1"]');
    const { props } = renderSidebar({
      chatProjects: [project("p1", "Plans"), project("p2", "Ideas")],
      chatConversations: [conversation("c1", "p1", "Budget")],
    });
    fireEvent.click(screen.getByRole("button", { name: "Options for Budget" }));
    const menu = screen.getByRole("menu");
    expect(within(menu).getByRole("menuitem", { name: "Plans" })).toBeDisabled();
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Conversations" }));
    expect(props.onMoveConversation).toHaveBeenCalledWith("c1", null);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes a menu on Escape and on a press outside", () => {
    renderSidebar({ chatProjects: [project("p1", "Plans")] });
    const trigger = screen.getByRole("button", { name: "Options for Plans" });
    fireEvent.click(trigger);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(trigger);
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("gives a menu the focus on opening, walks it with the arrow keys and gives the focus back on Escape", async () => {
    const user = userEvent.setup();
    renderSidebar({ chatProjects: [project("p1", "Plans")] });
    const trigger = screen.getByRole("button", { name: "Options for Plans" });
    await user.click(trigger);
    const item = (name: string) => screen.getByRole("menuitem", { name });
    expect(screen.getByRole("menu", { name: "Plans actions" })).toContainElement(item("Rename"));
    expect(item("Rename")).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(item("Delete")).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(item("Rename")).toHaveFocus();
    await user.keyboard("{ArrowUp}");
    expect(item("Delete")).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(trigger).toHaveFocus();
  });

  it("closes a menu on Tab, which goes on from its trigger rather than into the menu at the end of the page", async () => {
    const user = userEvent.setup();
    renderSidebar({ chatProjects: [project("p1", "Plans")] });
    await user.click(screen.getByRole("button", { name: "Options for Plans" }));
    await user.tab();
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: "New chat in Plans" })).toHaveFocus();
  });

  it.each([
    { question: "Delete project?", options: "Options for Plans" },
    { question: "Delete chat?", options: "Options for Budget" },
  ])(
    "asks $question as a modal: focus inside, Escape cancels, focus back on the options",
    async ({ question, options }) => {
      window.localStorage.setItem(expandedGroupsKey, '["p1"]');
      const user = userEvent.setup();
      const { props } = renderSidebar({
        chatProjects: [project("p1", "Plans")],
        chatConversations: [conversation("c1", "p1", "Budget")],
      });
      await user.click(screen.getByRole("button", { name: options }));
      await user.click(screen.getByRole("menuitem", { name: "Delete" }));
      const dialog = screen.getByRole("dialog", { name: question });
      expect(within(dialog).getByRole("button", { name: "Cancel" })).toHaveFocus();
      for (let press = 0; press < 4; press += 1) {
        await user.tab();
        expect(dialog).toContainElement(document.activeElement as HTMLElement);
      }
      await user.keyboard("{Escape}");
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(screen.getByRole("button", { name: options })).toHaveFocus();
      expect(props.onDeleteProject).not.toHaveBeenCalled();
      expect(props.onDeleteConversation).not.toHaveBeenCalled();
    },
  );

  it("deletes a project only after confirmation", () => {
    const { props } = renderSidebar({ chatProjects: [project("p1", "Plans")] });
    fireEvent.click(screen.getByRole("button", { name: "Options for Plans" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("“Plans” will be deleted. Its chats will move back to Conversations.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(props.onDeleteProject).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Options for Plans" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    expect(props.onDeleteProject).toHaveBeenCalledWith("p1");
  });

  it.each([
    { status: "streaming", label: "Chat is streaming" },
    { status: "error", label: "Chat has an error" },
    { status: "done-unread", label: "Chat has new completed response" },
  ])("marks a $status chat", ({ status, label }) => {
    window.localStorage.setItem(expandedGroupsKey, '["unfiled"]');
    renderSidebar({
      chatConversations: [conversation("c1", null)],
      conversationIdToKey: { c1: "key1" },
      conversationSidebarStatuses: { key1: status },
    });
    expect(screen.getByRole("img", { name: label })).toBeInTheDocument();
  });

  it("starts a new chat in a group, expanding it and selecting its target", () => {
    const { props } = renderSidebar({ chatProjects: [project("p1", "Plans")] });
    fireEvent.click(screen.getByRole("button", { name: "New chat in Plans" }));
    expect(props.onSelectProjectTarget).toHaveBeenCalledWith("p1");
    expect(props.onNewChat).toHaveBeenCalled();
    expect(screen.getAllByText("No chats.")).toHaveLength(1);
  });
});
