import { beforeEach, describe, expect, it } from "vitest";
import type { CurrentUser } from "../client/records";
import { endLogin, endSession, sessionStore, setConfiguredBaseUrl, setSignedIn } from "../shared/session";
import {
  documentScrollKey,
  fileBrowserOwner,
  readScrollTop,
  readSelection,
  storeScrollTop,
  storeSelection,
  treeScrollKey,
} from "./fileBrowserStorage";

const treeWidthKey = "korvane.fileBrowser.treeWidth.v1";
const owner = () => fileBrowserOwner(sessionStore.getSnapshot());

function keepOneUsersPlace() {
  storeSelection(owner(), "finance/Budget.md", { type: "document", contentType: null });
  storeScrollTop(owner(), treeScrollKey, 120);
  storeScrollTop(owner(), documentScrollKey, 640);
  localStorage.setItem(treeWidthKey, "400");
  localStorage.setItem("korvane.theme", "dark");
}

function signIn(userId: string, server = "http://korvane.test") {
  const user: CurrentUser = {
    id: userId,
    email: `${userId}@korvane.test`,
    full_name: null,
    role: "member",
    is_active: true,
    created_at: "2026-01-01T00:00:00Z",
  };
  setConfiguredBaseUrl(server);
  setSignedIn(`token-${userId}`, user);
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  signIn("demo");
});

describe("file browser storage across logins", () => {
  it("forgets the open file and the scroll positions when the login ends, and keeps the machine's settings", () => {
    keepOneUsersPlace();
    endLogin();
    expect(readSelection(owner())).toBeNull();
    expect(sessionStorage.length).toBe(0);
    expect([readScrollTop(owner(), treeScrollKey), readScrollTop(owner(), documentScrollKey)]).toEqual([null, null]);
    expect([localStorage.getItem(treeWidthKey), localStorage.getItem("korvane.theme")]).toEqual(["400", "dark"]);
  });

  // A page load starts without an access token and ends the session until the restore brings it back: the
  // open file of this window must outlive that.
  it("keeps the open file and the scroll positions when a session ends without a login ending", () => {
    keepOneUsersPlace();
    endSession();
    expect(readSelection(owner())).toEqual({
      path: "finance/Budget.md",
      hint: { type: "document", contentType: null },
    });
    expect([readScrollTop(owner(), treeScrollKey), readScrollTop(owner(), documentScrollKey)]).toEqual([120, 640]);
  });
});

describe("file browser storage per user and server", () => {
  const everything = () => ({
    selection: readSelection(owner()),
    scroll: [readScrollTop(owner(), treeScrollKey), readScrollTop(owner(), documentScrollKey)],
  });
  const nothing = { selection: null, scroll: [null, null] };

  // A login that was never ended here (a restore that failed, then another sign-in) leaves its entries behind.
  it.each([
    ["another user on the same server", () => signIn("member")],
    ["the same user id on another server", () => signIn("demo", "http://elsewhere.test")],
    ["a user id that would pass for the server's part", () => signIn("korvane.test:demo", "http:")],
    ["nobody signed in", () => setSignedIn(null, null)],
  ])("shows %s nothing of the first user's place", (_name, next) => {
    keepOneUsersPlace();
    next();
    expect(everything()).toEqual(nothing);
  });

  it("gives the place back to its user, and an entry kept before it had an owner to nobody", () => {
    keepOneUsersPlace();
    signIn("member");
    storeScrollTop(owner(), treeScrollKey, 50);
    expect(everything()).toEqual({ selection: null, scroll: [50, null] });
    signIn("demo");
    expect(everything()).toEqual({
      selection: { path: "finance/Budget.md", hint: { type: "document", contentType: null } },
      scroll: [null, null],
    });
    localStorage.clear();
    sessionStorage.clear();
    sessionStorage.setItem("korvane.fileBrowser.selectedPath.v1", "finance/Budget.md");
    localStorage.setItem(treeScrollKey, "120");
    expect(everything()).toEqual(nothing);
  });
});
