import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AdminUser } from "./settingsRecords";
import { AdminStore } from "./adminStore";

let sent: string[];

beforeEach(() => {
  sent = [];
  window.__KORVANE__ = {
    invoke: async (command) => {
      sent.push(command);
      return {};
    },
    listen: () => () => {},
  };
});

afterEach(() => {
  delete window.__KORVANE__;
});

const user = (id: string, isActive: boolean): AdminUser => ({
  id,
  email: `${id}@x.io`,
  full_name: null,
  role: "member",
  is_active: isActive,
  joined_at: "2026-01-01T00:00:00Z",
  last_active_at: null,
  invited_by: null,
  can_manage: true,
});

describe("AdminStore.remove", () => {
  it.each<[string, boolean, string[], string[]]>([
    ["a deactivated user is deleted and leaves the list", false, ["korvane_admin_user_delete"], ["u1"]],
    ["an active user sends nothing and stays", true, [], ["u1", "u2"]],
  ])("%s", async (_name, isActive, commands, left) => {
    const store = new AdminStore();
    store.setSession({ accessToken: "t", currentUser: null, updateCurrentUser: () => {} });
    store.update({ users: [user("u1", true), user("u2", isActive)] });
    await store.remove(user("u2", isActive));
    expect(sent).toEqual(commands);
    expect(store.getSnapshot().users.map((entry) => entry.id)).toEqual(left);
  });
});

describe("AdminStore.loadForTab", () => {
  const loaded = { provider: "resend", sender_name: "Saved Sender", from_address: "saved@x.io" };

  it.each<[string, { senderName?: string; fromAddress?: string }, { senderName: string; fromAddress: string }]>([
    ["nothing typed: the saved setup fills the form", {}, { senderName: "Saved Sender", fromAddress: "saved@x.io" }],
    [
      "typed while it loads: the typed text stays",
      { senderName: "Typed", fromAddress: "typed@x.io" },
      { senderName: "Typed", fromAddress: "typed@x.io" },
    ],
    [
      "one field typed: the other is filled",
      { senderName: "Typed" },
      { senderName: "Typed", fromAddress: "saved@x.io" },
    ],
  ])("%s", async (_name, typed, expected) => {
    let answer: (value: unknown) => void = () => {};
    window.__KORVANE__ = {
      invoke: (command) =>
        command === "korvane_admin_email_setup_get" ? new Promise((done) => (answer = done)) : Promise.resolve([]),
      listen: () => () => {},
    };
    const store = new AdminStore();
    store.setSession({ accessToken: "t", currentUser: { role: "admin" } as never, updateCurrentUser: () => {} });
    store.update({ usersLoaded: true, tab: "email-setup" });
    const loading = store.loadForTab();
    await vi.waitFor(() => expect(store.getSnapshot().loading).toBe(true));
    store.update(typed);
    answer(loaded);
    await loading;
    const { senderName, fromAddress } = store.getSnapshot();
    expect({ senderName, fromAddress }).toEqual(expected);
  });
});
