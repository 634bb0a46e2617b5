import { describe, expect, it } from "vitest";
import type { ChatProject } from "../client/records";
import { endLogin, endSession } from "../shared/session";
import { chatProjectsStore, projectSteps, selectChatProjectTarget, type ChatProjectsState } from "./chatProjectsStore";
import { expandedGroupsKey } from "./sidebar/sidebarRules";

const project = (id: string, name: string): ChatProject => ({ id, name, user_id: "u", created_at: "", updated_at: "" });
const state = (overrides: Partial<ChatProjectsState> = {}): ChatProjectsState => ({
  chatProjects: [project("p1", "alpha"), project("p2", "beta")],
  activeChatProjectTarget: "p1",
  projectCreationRequestId: 2,
  ...overrides,
});

describe("projectSteps", () => {
  it.each<[string, (s: ChatProjectsState) => ChatProjectsState, Partial<ChatProjectsState>]>([
    [
      "a saved project replaces its old row, sorted",
      (s) => projectSteps.saved(s, project("p1", "gamma")),
      { chatProjects: [project("p2", "beta"), project("p1", "gamma")] },
    ],
    [
      "deleting the target leaves new chats unfiled",
      (s) => projectSteps.removed(s, "p1"),
      { chatProjects: [project("p2", "beta")], activeChatProjectTarget: "unfiled" },
    ],
    [
      "deleting another project keeps the target",
      (s) => projectSteps.removed(s, "p2"),
      { chatProjects: [project("p1", "alpha")] },
    ],
    ["a creation request counts up", projectSteps.creationRequested, { projectCreationRequestId: 3 }],
    [
      "clearing drops list and target, not the request counter",
      projectSteps.cleared,
      { chatProjects: [], activeChatProjectTarget: null },
    ],
  ])("%s", (_name, step, changed) => {
    expect(step(state())).toEqual(state(changed));
  });
});

it("clears itself when the session ends", () => {
  chatProjectsStore.setState(state());
  selectChatProjectTarget("p2");
  endSession();
  expect(chatProjectsStore.getSnapshot()).toEqual(state({ chatProjects: [], activeChatProjectTarget: null }));
});

it.each<[string, () => void, string | null]>([
  ["forgets the expanded groups of this user's projects when the login ends", endLogin, null],
  ["keeps them through a session end of a page load", endSession, '["unfiled","p1"]'],
])("%s", (_name, end, kept) => {
  localStorage.setItem(expandedGroupsKey, '["unfiled","p1"]');
  end();
  expect(localStorage.getItem(expandedGroupsKey)).toBe(kept);
});
