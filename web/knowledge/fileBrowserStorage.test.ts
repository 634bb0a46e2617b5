import { beforeEach, describe, expect, it } from "vitest";
import { endLogin, endSession } from "../shared/session";
import {
  documentScrollKey,
  readScrollTop,
  readSelection,
  storeScrollTop,
  storeSelection,
  treeScrollKey,
} from "./fileBrowserStorage";

const treeWidthKey = "korvane.fileBrowser.treeWidth.v1";

function keepOneUsersPlace() {
  storeSelection("finance/Budget.md", { type: "document", contentType: null });
  storeScrollTop(treeScrollKey, 120);
  storeScrollTop(documentScrollKey, 640);
  localStorage.setItem(treeWidthKey, "400");
  localStorage.setItem("korvane.theme", "dark");
}

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe("file browser storage across logins", () => {
  it("forgets the open file and the scroll positions when the login ends, and keeps the machine's settings", () => {
    keepOneUsersPlace();
    endLogin();
    expect(readSelection()).toBeNull();
    expect(sessionStorage.length).toBe(0);
    expect([readScrollTop(treeScrollKey), readScrollTop(documentScrollKey)]).toEqual([null, null]);
    expect([localStorage.getItem(treeWidthKey), localStorage.getItem("korvane.theme")]).toEqual(["400", "dark"]);
  });

  // A page load starts without an access token and ends the session until the restore brings it back: the
  // open file of this window must outlive that.
  it("keeps the open file and the scroll positions when a session ends without a login ending", () => {
    keepOneUsersPlace();
    endSession();
    expect(readSelection()).toEqual({ path: "finance/Budget.md", hint: { type: "document", contentType: null } });
    expect([readScrollTop(treeScrollKey), readScrollTop(documentScrollKey)]).toEqual([120, 640]);
  });
});
