import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ChatProject } from "../../client/records";
import { useChatProjects, type ChatProjectServices } from "../useChatProjects";

const project = (id: string, name: string): ChatProject => ({ id, name, user_id: "u", created_at: "", updated_at: "" });

function setup(services: Partial<ChatProjectServices>, accessToken: string | null = "token") {
  const session = { accessToken: () => accessToken, setBusy: vi.fn(), setAppError: vi.fn() };
  const options = { resetDocumentReader: vi.fn(), navigateHome: vi.fn(), services, session };
  const hook = renderHook(() => useChatProjects(options));
  return { ...hook, options: { ...options, ...session } };
}

describe("useChatProjects", () => {
  it("creates into a sorted list, selects the new project and closes the reader", async () => {
    const { result, options } = setup({
      list: async () => [project("p1", "beta"), project("p2", "Zulu")],
      create: async (_token, name) => project("p3", name),
    });
    await act(() => result.current.refreshChatProjects("token"));
    await act(() => result.current.handleCreateChatProject("Álpha"));
    expect(result.current.chatProjects.map((p) => p.name)).toEqual(["Álpha", "beta", "Zulu"]);
    expect(result.current.activeChatProjectTarget).toBe("p3");
    expect(result.current.activeChatProjectTargetRef.current).toBe("p3");
    expect(options.resetDocumentReader).toHaveBeenCalled();
    expect(options.setBusy.mock.calls).toEqual([[true], [false]]);
  });

  it("re-sorts after a rename", async () => {
    const { result } = setup({
      list: async () => [project("p1", "alpha"), project("p2", "beta")],
      update: async (_token, id, name) => project(id, name),
    });
    await act(() => result.current.refreshChatProjects("token"));
    await act(() => result.current.handleRenameChatProject("p1", "gamma"));
    expect(result.current.chatProjects.map((p) => p.id)).toEqual(["p2", "p1"]);
  });

  it("turns a deleted active target into unfiled", async () => {
    const remove = vi.fn(async () => undefined);
    const { result } = setup({ list: async () => [project("p1", "a")], remove });
    await act(() => result.current.refreshChatProjects("token"));
    act(() => result.current.selectChatProjectTarget("p1"));
    await act(() => result.current.deleteChatProjectOnly("p1"));
    expect(remove).toHaveBeenCalledWith("token", "p1");
    expect(result.current.chatProjects).toEqual([]);
    expect(result.current.activeChatProjectTarget).toBe("unfiled");
  });

  it("keeps the project when the server refuses the delete, and clears the busy flag", async () => {
    const { result, options } = setup({
      list: async () => [project("p1", "a")],
      remove: async () => {
        throw new Error("nope");
      },
    });
    await act(() => result.current.refreshChatProjects("token"));
    await expect(act(() => result.current.deleteChatProjectOnly("p1"))).rejects.toThrow("nope");
    expect(result.current.chatProjects).toHaveLength(1);
    expect(options.setBusy).toHaveBeenLastCalledWith(false);
  });

  it.each([
    {
      name: "create",
      run: (h: ReturnType<typeof useChatProjects>) => h.handleCreateChatProject("x"),
      message: "Log in before creating a project.",
    },
    {
      name: "rename",
      run: (h: ReturnType<typeof useChatProjects>) => h.handleRenameChatProject("p", "x"),
      message: "Log in before renaming a project.",
    },
    {
      name: "delete",
      run: (h: ReturnType<typeof useChatProjects>) => h.deleteChatProjectOnly("p"),
      message: "Log in before deleting a project.",
    },
  ])("refuses to $name without a token", async ({ run, message }) => {
    const { result } = setup({}, null);
    await expect(run(result.current)).rejects.toThrow(message);
  });

  it("puts a failed refresh into the page error", async () => {
    const { result, options } = setup({
      list: async () => {
        throw new Error("offline");
      },
    });
    await act(() => result.current.refreshChatProjects("token"));
    expect(options.setAppError).toHaveBeenCalledWith(expect.stringContaining("offline"));
  });

  it("raises the creation request and routes home", () => {
    const { result, options } = setup({});
    act(() => result.current.handleStartChatProjectCreate());
    expect(result.current.projectCreationRequestId).toBe(1);
    expect(options.navigateHome).toHaveBeenCalledWith("/");
    expect(options.resetDocumentReader).toHaveBeenCalled();
  });
});
