import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ReaderDocument } from "../documentCommands";
import { LiveHtmlDocument } from "./LiveHtmlDocument";
import { setConfiguredBaseUrl, setSignedIn } from "../../shared/session";
import { loadLiveHtmlDraft, saveLiveHtmlDraft, type DraftOwner } from "./liveHtmlDrafts";

type Call = {
  command: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
};

let calls: Call[];

const server = "http://127.0.0.1:8000";
const user = (id: string) => ({
  id,
  email: `${id}@korvane.local`,
  full_name: null,
  role: "member",
  is_active: true,
  created_at: "t",
});
const ada: DraftOwner = { serverOrigin: server, userId: "u1" };

function signInAs(userId: string, serverOrigin = server) {
  setConfiguredBaseUrl(serverOrigin);
  setSignedIn("t", user(userId));
}

beforeEach(() => {
  calls = [];
  localStorage.clear();
  signInAs("u1");
  window.__KORVANE__ = {
    invoke: (command, args) =>
      new Promise((resolve, reject) => {
        calls.push({ command, args: args ?? {}, resolve, reject });
      }),
    listen: () => () => {},
  };
});

afterEach(() => {
  delete window.__KORVANE__;
});

const page = (root: string) =>
  `<!doctype html><html><head><title>Board</title></head><body>${root}<p>fixed</p></body></html>`;
const board = (cards: string) => `<div data-sync-root>${cards}</div>`;

function doc(overrides: Partial<ReaderDocument> = {}): ReaderDocument {
  return {
    id: "d1",
    path: "Boards/sales.html",
    title: "Sales",
    content: page(board("A")),
    revision: "r1",
    metadata: { live_sync: true },
    ...overrides,
  };
}

function frameWindow(): Window {
  return (document.querySelector("iframe.document-reader-html-frame") as HTMLIFrameElement).contentWindow!;
}

async function post(data: unknown, source: unknown = frameWindow()) {
  await act(async () => {
    window.dispatchEvent(new MessageEvent("message", { data, source: source as Window }));
  });
}

function saves(): Call[] {
  return calls.filter((call) => call.command === "korvane_knowledge_document_update_content");
}

async function answer(call: Call, value: unknown, fail = false) {
  await act(async () => {
    if (fail) call.reject(value);
    else call.resolve(value);
  });
}

describe("LiveHtmlDocument frame", () => {
  it("builds a frame without same-origin access and with the scripts right after <head>", () => {
    render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    const frame = document.querySelector("iframe")!;
    expect(frame.getAttribute("sandbox")).toBe("allow-forms allow-popups allow-popups-to-escape-sandbox allow-scripts");
    expect(frame.getAttribute("title")).toBe("Sales");
    const srcdoc = frame.getAttribute("srcdoc")!;
    expect(srcdoc.indexOf("<head><script>")).toBeGreaterThan(0);
    expect(srcdoc).toContain(JSON.stringify(window.location.origin));
  });

  it.each<[string, unknown, () => unknown]>([
    ["from another window", { type: "kvn:commit", html: board("B") }, () => window],
    ["with a forged source", { type: "kvn:commit", html: board("B") }, () => ({ postMessage() {} })],
    ["without a source", { type: "kvn:commit", html: board("B") }, () => null],
    ["with a number for html", { type: "kvn:commit", html: 5 }, frameWindow],
    ["without html", { type: "kvn:dirty" }, frameWindow],
    ["of an unknown type", { type: "kvn:save", html: board("B") }, frameWindow],
    ["as a string", "kvn:commit", frameWindow],
    ["as an array", [{ type: "kvn:commit", html: board("B") }], frameWindow],
    ["that says not capturable", { type: "kvn:not-capturable" }, frameWindow],
  ])("ignores a message %s", async (_name, data, source) => {
    render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    await post(data, source());
    expect(saves()).toHaveLength(0);
    expect(loadLiveHtmlDraft(ada, "Boards/sales.html", "r1")).toBeNull();
    expect(screen.queryByText("Unsaved changes")).toBeNull();
  });

  it("keeps a dirty capture as a draft and saves a commit with the region replaced", async () => {
    render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    await post({ type: "kvn:dirty", html: board("A$&B") });
    expect(loadLiveHtmlDraft(ada, "Boards/sales.html", "r1")?.syncRootHtml).toBe(board("A$&B"));
    expect(screen.getByRole("status").textContent).toBe("Unsaved changes");
    await post({ type: "kvn:commit", html: board("A$&B") });
    expect(saves().map((call) => call.args.content)).toEqual([page(board("A$&B"))]);
    expect(saves()[0]!.args.revision).toBe("r1");
    expect(typeof saves()[0]!.args.origin).toBe("string");
    await answer(saves()[0]!, { revision: "r2" });
    expect(screen.getByRole("status").textContent).toBe("Saved just now");
    expect(loadLiveHtmlDraft(ada, "Boards/sales.html", "r1")).toBeNull();
  });

  it("does not save commits while sync is off", async () => {
    render(<LiveHtmlDocument accessToken="t" document={doc({ metadata: { live_sync: false } })} />);
    await post({ type: "kvn:commit", html: board("B") });
    expect(saves()).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Save now" })).toBeEnabled();
  });

  it("disables sync and saving for a document without a sync root", () => {
    render(<LiveHtmlDocument accessToken="t" document={doc({ content: "<p>static</p>" })} />);
    expect(screen.getByRole("button", { name: /auto-sync/ })).toBeDisabled();
    expect(screen.getByRole("button", { name: /auto-sync/ })).toHaveAttribute(
      "title",
      "Auto-sync requires a data-sync-root region",
    );
    expect(screen.getByRole("button", { name: "Save now" })).toHaveAttribute(
      "title",
      "Save requires a data-sync-root region",
    );
  });
});

describe("LiveHtmlDocument saves", () => {
  it("coalesces two commits during one save into one save of the newest, which keeps its draft", async () => {
    render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    await post({ type: "kvn:commit", html: board("B") });
    await post({ type: "kvn:commit", html: board("C") });
    await post({ type: "kvn:commit", html: board("D") });
    expect(saves()).toHaveLength(1);
    await answer(saves()[0]!, { revision: "r2" });
    expect(loadLiveHtmlDraft(ada, "Boards/sales.html", "r2")?.syncRootHtml).toBe(board("D"));
    expect(saves()).toHaveLength(2);
    expect(saves()[1]!.args).toMatchObject({ content: page(board("D")), revision: "r2" });
    await answer(saves()[1]!, { revision: "r3" });
    expect(loadLiveHtmlDraft(ada, "Boards/sales.html", "r2")).toBeNull();
    expect(saves()).toHaveLength(2);
  });

  it("keeps an edit made during a save with auto-sync off dirty, and saves it with the next Save now", async () => {
    render(<LiveHtmlDocument accessToken="t" document={doc({ metadata: { live_sync: false } })} />);
    await post({ type: "kvn:commit", html: board("B") });
    fireEvent.click(screen.getByRole("button", { name: "Save now" }));
    await post({ type: "kvn:commit", html: board("C") });
    await answer(saves()[0]!, { revision: "r2" });
    expect(saves()).toHaveLength(1);
    expect(screen.getByRole("status").textContent).toBe("Unsaved changes");
    expect(loadLiveHtmlDraft(ada, "Boards/sales.html", "r2")?.syncRootHtml).toBe(board("C"));
    fireEvent.click(screen.getByRole("button", { name: "Save now" }));
    expect(saves()[1]!.args).toMatchObject({ content: page(board("C")), revision: "r2" });
    await answer(saves()[1]!, { revision: "r3" });
    expect(screen.getByRole("status").textContent).toBe("Saved just now");
    expect(loadLiveHtmlDraft(ada, "Boards/sales.html", "r2")).toBeNull();
  });

  it("drops the remembered capture after a failed save and shows the error", async () => {
    render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    await post({ type: "kvn:commit", html: board("B") });
    await post({ type: "kvn:commit", html: board("C") });
    await answer(saves()[0]!, { code: "backend_error", message: "Korvane request timed out", status: null }, true);
    expect(saves()).toHaveLength(1);
    expect(screen.getByRole("status").textContent).toBe("Korvane request timed out");
  });

  it.each<[string, unknown]>([
    ["the native code", { code: "stale_revision", message: "changed", status: 409 }],
    ["the web runtime's status", Object.assign(new Error("This document was changed."), { httpStatus: 409 })],
    ["a message naming it", "stale_revision: changed elsewhere"],
  ])("opens the conflict on %s and keeps mine against the latest revision", async (_name, failure) => {
    render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    await post({ type: "kvn:commit", html: board("Mine") });
    await answer(saves()[0]!, failure, true);
    expect(screen.getByText("This document changed elsewhere.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Keep mine" }));
    const read = calls.find((call) => call.command === "korvane_read_document_by_path")!;
    await answer(read, doc({ revision: "r7", content: page(board("Theirs")) }));
    expect(saves()).toHaveLength(2);
    expect(saves()[1]!.args).toMatchObject({ revision: "r7", content: page(board("Mine")) });
    expect(screen.queryByText("This document changed elsewhere.")).toBeNull();
  });

  it("loads the latest version on request and reports it to the host", async () => {
    const onRemoteUpdate = vi.fn();
    render(<LiveHtmlDocument accessToken="t" document={doc()} onRemoteUpdate={onRemoteUpdate} />);
    await post({ type: "kvn:commit", html: board("Mine") });
    await answer(saves()[0]!, { code: "stale_revision", message: "x", status: 409 }, true);
    fireEvent.click(screen.getByRole("button", { name: "Load latest" }));
    const latest = page(board("Theirs"));
    await answer(
      calls.find((call) => call.command === "korvane_read_document_by_path")!,
      doc({ revision: "r9", content: latest }),
    );
    expect(onRemoteUpdate).toHaveBeenCalledWith(latest, "r9");
    expect(document.querySelector("iframe")!.getAttribute("srcdoc")).toContain("Theirs");
    expect(loadLiveHtmlDraft(ada, "Boards/sales.html", "r1")).toBeNull();
  });

  it("aborts a save whose region cannot be located and saves again later", async () => {
    const broken = `<div data-sync-root>A</DIV>`;
    render(<LiveHtmlDocument accessToken="t" document={doc({ content: broken })} />);
    await post({ type: "kvn:commit", html: board("B") });
    expect(saves()).toHaveLength(0);
    expect(screen.getByRole("status").textContent).toContain("Could not locate the editable region — save aborted.");
    await post({ type: "kvn:commit", html: board("C") });
    expect(screen.getByRole("status").textContent).toContain("save aborted");
  });

  it("takes an echo of its own save as no change, and a foreign revision with unsaved captures as a conflict", async () => {
    const view = render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    await post({ type: "kvn:commit", html: board("B") });
    await answer(saves()[0]!, { revision: "r2" });
    view.rerender(<LiveHtmlDocument accessToken="t" document={doc({ revision: "r2", content: page(board("B")) })} />);
    expect(screen.queryByText("This document changed elsewhere.")).toBeNull();
    await post({ type: "kvn:dirty", html: board("C") });
    view.rerender(<LiveHtmlDocument accessToken="t" document={doc({ revision: "r5", content: page(board("X")) })} />);
    expect(screen.getByText("This document changed elsewhere.")).toBeInTheDocument();
  });
  it.each<[string, boolean]>([
    ["dirty", true],
    ["clean", false],
  ])("takes a late record of its own earlier save as no change while %s", async (_name, dirty) => {
    const view = render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    await post({ type: "kvn:commit", html: board("B") });
    await post({ type: "kvn:commit", html: board("C") });
    await answer(saves()[0]!, { revision: "r2" });
    await answer(saves()[1]!, { revision: "r3" });
    if (dirty) await post({ type: "kvn:dirty", html: board("D") });
    view.rerender(<LiveHtmlDocument accessToken="t" document={doc({ revision: "r2", content: page(board("B")) })} />);
    expect(screen.queryByText("This document changed elsewhere.")).toBeNull();
    expect(document.querySelector("iframe")!.getAttribute("srcdoc")).not.toContain("B</div>");
    await post({ type: "kvn:commit", html: board("E") });
    expect(saves()[2]!.args).toMatchObject({ content: page(board("E")), revision: "r3" });
  });

  it.each<[string, "kvn:dirty" | "kvn:commit"]>([
    ["a dirty capture", "kvn:dirty"],
    ["a commit", "kvn:commit"],
  ])("is clean again when %s returns to the saved state, and then takes a foreign revision", async (_name, type) => {
    const view = render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    await post({ type: "kvn:commit", html: board("B") });
    await answer(saves()[0]!, { revision: "r2" });
    await post({ type: "kvn:dirty", html: board("B<i></i>") });
    expect(screen.getByRole("status").textContent).toBe("Unsaved changes");
    await post({ type, html: board("B") });
    expect(screen.getByRole("status").textContent).toBe("Saved just now");
    expect(saves()).toHaveLength(1);
    expect(loadLiveHtmlDraft(ada, "Boards/sales.html", "r2")).toBeNull();
    view.rerender(<LiveHtmlDocument accessToken="t" document={doc({ revision: "r5", content: page(board("X")) })} />);
    expect(screen.queryByText("This document changed elsewhere.")).toBeNull();
    expect(document.querySelector("iframe")!.getAttribute("srcdoc")).toContain("X</div>");
  });

  it("writes the host's debug lines of a coalesced save while the switch is on", async () => {
    localStorage.setItem("korvane.debug.live", "1");
    const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
    render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    await post({ type: "kvn:commit", html: board("B") });
    await post({ type: "kvn:commit", html: board("C") });
    await answer(saves()[0]!, { revision: "r2" });
    await answer(saves()[1]!, { code: "backend_error", message: "timed out", status: null }, true);
    const received = "[kvn-live] parent received commit; syncEnabled=true";
    expect(debug.mock.calls.map((line) => line[0])).toEqual([
      received,
      "[kvn-live] saving",
      received,
      "[kvn-live] save in flight — coalescing latest commit",
      "[kvn-live] saved; new rev",
      "[kvn-live] saving",
      "[kvn-live] save failed",
    ]);
    expect(debug.mock.calls[1]).toEqual([
      "[kvn-live] saving",
      "Boards/sales.html",
      "rev",
      "r1",
      page(board("B")).length,
      "chars",
    ]);
    expect(debug.mock.calls[5]).toEqual([
      "[kvn-live] saving",
      "Boards/sales.html",
      "rev",
      "r2",
      page(board("C")).length,
      "chars",
    ]);
    debug.mockRestore();
  });

  it("keeps a capture of the stored state that arrives during a save of another one", async () => {
    render(<LiveHtmlDocument accessToken="t" document={doc({ content: page(board("A")) })} />);
    await post({ type: "kvn:commit", html: board("B") });
    await post({ type: "kvn:commit", html: board("A") });
    await answer(saves()[0]!, { revision: "r2" });
    expect(saves()).toHaveLength(2);
    expect(saves()[1]!.args).toMatchObject({ content: page(board("A")), revision: "r2" });
  });
});

describe("LiveHtmlDocument drafts", () => {
  it("offers a different draft of the same revision after a reload and restores it", async () => {
    saveLiveHtmlDraft(ada, "Boards/sales.html", "r1", board("Draft"));
    render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    expect(screen.getByText("You have unsaved changes from a previous session.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Restore" }));
    expect(saves()[0]!.args.content).toBe(page(board("Draft")));
  });

  it("silently removes a draft equal to the stored region", () => {
    saveLiveHtmlDraft(ada, "Boards/sales.html", "r1", board("A"));
    render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    expect(screen.queryByText("You have unsaved changes from a previous session.")).toBeNull();
    expect(loadLiveHtmlDraft(ada, "Boards/sales.html", "r1")).toBeNull();
  });

  it.each<[string, () => void, boolean]>([
    ["the user who made it", () => signInAs("u1"), true],
    ["another user of this machine", () => signInAs("u2"), false],
    ["the same user id on another server", () => signInAs("u1", "https://korvane.example.com"), false],
  ])("offers the unsaved changes of an earlier visit to %s only", async (_name, openAs, offered) => {
    const first = render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    await post({ type: "kvn:dirty", html: board("Unsaved") });
    first.unmount();
    openAs();
    render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    expect(screen.queryByText("You have unsaved changes from a previous session.") !== null).toBe(offered);
  });

  it("offers nobody a draft stored without its maker", () => {
    localStorage.setItem(
      "korvane.liveHtmlDraft.v1:Boards/sales.html:r1",
      JSON.stringify({ syncRootHtml: board("Someone's"), savedAt: 1 }),
    );
    render(<LiveHtmlDocument accessToken="t" document={doc()} />);
    expect(screen.queryByText("You have unsaved changes from a previous session.")).toBeNull();
  });

  it("removes a stored value of another shape when read", () => {
    const key = "korvane.liveHtmlDraft.v1:http%3A%2F%2F127.0.0.1%3A8000:u1:p:1";
    localStorage.setItem(key, JSON.stringify({ html: "x" }));
    expect(loadLiveHtmlDraft(ada, "p", "1")).toBeNull();
    expect(localStorage.getItem(key)).toBeNull();
  });
});
