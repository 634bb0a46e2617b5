import { describe, expect, it, vi } from "vitest";
import {
  DocumentReaderStore,
  citationRefusedMessage,
  closedDocumentReader,
  referenceRefusedMessage,
  type DocumentReaderDependencies,
} from "./documentReaderStore";
import type { KnowledgeDocument } from "./knowledgeRecords";

type Deferred<T> = { promise: Promise<T>; resolve: (value: T) => void; reject: (error: unknown) => void };
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const doc = (path: string, content = `# ${path}`): KnowledgeDocument => ({
  id: path,
  path,
  title: "",
  content,
  revision: "1-a",
});
const notFound = () => Object.assign(new Error("Document not found."), { code: "not_found" });

// A workspace: documents by path, listings by folder, assets by path.
function setup(
  files: {
    documents?: string[];
    listings?: Record<string, { path: string; type: string; content_type?: string }[]>;
  } = {},
) {
  const documents = new Set(files.documents ?? []);
  const listings = files.listings ?? {};
  const calls: string[] = [];
  const deps: DocumentReaderDependencies = {
    readDocument: vi.fn(async (_token: string, path: string) => {
      calls.push(`read ${path}`);
      if (!documents.has(path)) throw notFound();
      return doc(path);
    }),
    listTree: vi.fn(async (_token: string, path: string) => {
      calls.push(`list ${path}`);
      const entries = listings[path];
      if (!entries) throw notFound();
      return { root: path, entries };
    }),
    fetchAsset: vi.fn(async (_token: string, path: string) => {
      calls.push(`asset ${path}`);
      return { content: new Blob(["x"]), contentType: "image/png" };
    }),
    openOutside: vi.fn(async () => {}),
    createObjectUrl: vi.fn(() => `blob:${calls.length}`),
    revokeObjectUrl: vi.fn(),
    formatError: (error) => (error instanceof Error ? error.message : String(error)),
    windowOrigin: "this-window",
    isDesktop: () => false,
    warn: vi.fn(),
  };
  const store = new DocumentReaderStore(deps);
  const context = {
    accessToken: "token" as string | null,
    activeChatKey: "local:a" as string | null,
    setAppError: vi.fn(),
    showOpenFailure: vi.fn(),
    requireLogin: vi.fn(),
  };
  store.setContext(context);
  return { store, deps, calls, context };
}

describe("opening citations and paths", () => {
  it.each([
    ["blocked root", { kind: "korvane_document", path: "RAW/a.md" }],
    ["dot segment", { kind: "korvane_document", path: "workspace/../a.md" }],
    ["UUID", { kind: "korvane_document", path: "2f1b6a90-1c2d-4e5f-8a9b-0c1d2e3f4a5b" }],
    ["backslash", { kind: "korvane_document", path: "workspace\\a.md" }],
  ])("refuses a %s citation without a request", async (_name, source) => {
    const { store, calls } = setup();
    await store.openSource(source);
    expect(calls).toEqual([]);
    expect(store.getSnapshot()).toMatchObject({ status: "error", error: citationRefusedMessage, target: source.path });
  });

  it("reads a team citation at its rest and keeps the citation as target", async () => {
    const { store, calls } = setup({ documents: ["q3/plan.md"] });
    await store.openSource({ kind: "korvane_document", path: "workspace/sales/q3/plan.md", title: "Plan" });
    expect(calls).toEqual(["read workspace/sales/q3/plan.md", "read q3/plan.md"]);
    expect(store.getSnapshot()).toMatchObject({
      status: "ready",
      path: "q3/plan.md",
      target: "workspace/sales/q3/plan.md",
      title: "Plan",
    });
  });

  it("asks for a login without a token", async () => {
    const { store, context, calls } = setup();
    context.accessToken = null;
    await store.openSource({ kind: "korvane_document", path: "workspace/a.md" });
    await store.openWikiTarget("Welcome");
    expect(context.requireLogin.mock.calls).toEqual([
      ["Log in before opening sources."],
      ["Log in before opening references."],
    ]);
    expect(calls).toEqual([]);
  });

  it.each([
    ["a web address", "https://example.com/a", false, true],
    ["a mail address", "mailto:team@example.com", false, true],
    ["a telephone link in the browser", "tel:+491234", false, false],
    ["a telephone link in the desktop", "tel:+491234", true, true],
    ["script", "javascript:alert(1)", true, false],
    ["a local file", "file:///etc/passwd", true, false],
    ["data", "data:text/html,<b>x</b>", false, false],
  ])("opens %s outside only when allowed", async (_name, url, desktop, opened) => {
    const { store, deps, context } = setup();
    deps.isDesktop = () => desktop;
    await store.openSource({ kind: "web", url });
    expect(deps.openOutside).toHaveBeenCalledTimes(opened ? 1 : 0);
    expect(context.showOpenFailure.mock.calls).toEqual(opened ? [] : [[citationRefusedMessage]]);
    expect(context.setAppError.mock.calls).toEqual([[""]]);
  });

  it("says that an outside link did not open in the banner of failed opens, not the error line", async () => {
    const { store, deps, context } = setup();
    deps.openOutside = vi.fn(async () => {
      throw new Error("The system could not open mailto:team@example.com");
    });
    await store.openSource({ kind: "web", url: "mailto:team@example.com" });
    expect(context.showOpenFailure.mock.calls).toEqual([["The system could not open mailto:team@example.com"]]);
    expect(context.setAppError.mock.calls).toEqual([[""]]);
    expect(store.getSnapshot()).toEqual(closedDocumentReader);
  });

  it.each([
    ["hint folder", "workspace/handbook", { type: "directory" }, [], { status: "ready", view: "folder" }],
    [
      "hint image",
      "workspace/assets/logo.png",
      { type: "file_asset", contentType: "image/png" },
      ["asset workspace/assets/logo.png"],
      { view: "asset", contentType: "image/png" },
    ],
    [
      "probe in the parent listing",
      "workspace/assets/q3.pdf",
      undefined,
      ["list workspace/assets", "asset workspace/assets/q3.pdf"],
      { view: "asset" },
    ],
    ["probe a top-level path", "workspace", undefined, ["list workspace"], { view: "folder", title: "workspace" }],
    [
      "probe finds a document",
      "workspace/Welcome.md",
      undefined,
      ["list workspace", "read workspace/Welcome.md"],
      { view: "document", status: "ready" },
    ],
  ])("openKorvanePath: %s", async (_name, path, hint, calls, expected) => {
    const context = setup({
      documents: ["workspace/Welcome.md"],
      listings: {
        workspace: [{ path: "workspace/Welcome.md", type: "document" }],
        "workspace/assets": [{ path: "workspace/assets/q3.pdf", type: "file_asset", content_type: "application/pdf" }],
      },
    });
    await context.store.openKorvanePath(path, undefined, hint);
    expect(context.calls).toEqual(calls);
    expect(context.store.getSnapshot()).toMatchObject(expected);
  });

  it("shows only the later of two opens when the first answers last", async () => {
    const { store, deps } = setup();
    const first = deferred<KnowledgeDocument>();
    const second = deferred<KnowledgeDocument>();
    vi.mocked(deps.readDocument).mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const opening = [store.openDocumentPath("workspace/a.md"), store.openDocumentPath("workspace/b.md")];
    second.resolve(doc("workspace/b.md"));
    await opening[1];
    first.resolve(doc("workspace/a.md"));
    await opening[0];
    expect(store.getSnapshot()).toMatchObject({ status: "ready", path: "workspace/b.md" });
  });

  it("keeps a shown document up while the next one loads", async () => {
    const { store, deps } = setup({ documents: ["workspace/a.md"] });
    await store.openDocumentPath("workspace/a.md");
    const pending = deferred<KnowledgeDocument>();
    vi.mocked(deps.readDocument).mockReturnValueOnce(pending.promise);
    const opening = store.openDocumentPath("workspace/b.md");
    expect(store.getSnapshot()).toMatchObject({ status: "ready", path: "workspace/a.md" });
    pending.resolve(doc("workspace/b.md"));
    await opening;
    expect(store.getSnapshot().path).toBe("workspace/b.md");
  });
});

describe("wiki links", () => {
  it("looks up a sibling in the sub-folder first, then from the root", async () => {
    const { store, calls } = setup({ documents: ["Policies"] });
    await store.openWikiTarget("Policies", "handbook/Onboarding.md");
    expect(calls).toEqual(["read handbook/Policies", "read Policies"]);
    expect(store.getSnapshot()).toMatchObject({ status: "ready", path: "Policies" });
  });

  it("re-reads the base document for a fragment and shows it in the target", async () => {
    const { store, calls } = setup({ documents: ["handbook/Onboarding.md"] });
    await store.openWikiTarget("#Next%20steps", "handbook/Onboarding.md");
    expect(calls).toEqual(["read handbook/Onboarding.md"]);
    expect(store.getSnapshot()).toMatchObject({ path: "handbook/Onboarding.md", target: "#Next steps" });
  });

  it("refuses climbing above the root without a request", async () => {
    const { store, calls } = setup();
    await store.openWikiTarget("../../secret.md", "docs/a.md");
    expect(calls).toEqual([]);
    expect(store.getSnapshot()).toMatchObject({
      status: "error",
      path: null,
      target: "../../secret.md",
      error: referenceRefusedMessage,
    });
  });

  it("opens a folder it cannot read as a document in the folder explorer", async () => {
    const { store, calls } = setup({ listings: { workspace: [{ path: "workspace/handbook", type: "directory" }] } });
    await store.openWikiTarget("workspace/handbook");
    expect(calls).toEqual(["read workspace/handbook", "list workspace"]);
    expect(store.getSnapshot()).toMatchObject({ status: "ready", view: "folder", path: "workspace/handbook" });
  });

  it("shows the read failure for a missing document", async () => {
    const { store } = setup({ listings: { workspace: [] } });
    await store.openWikiTarget("workspace/Missing.md");
    expect(store.getSnapshot()).toMatchObject({ status: "error", error: "Document not found." });
  });

  // The reader shows the service's message, not its code; a backend error keeps its label.
  it.each<[string, (store: DocumentReaderStore) => Promise<void>, unknown, string]>([
    [
      "a citation",
      (store) => store.openSource({ kind: "korvane_document", path: "notes.md" }),
      { code: "not_found", message: "Document not found.", status: 404 },
      "Document not found.",
    ],
    [
      "a wiki target",
      (store) => store.openWikiTarget("workspace/Missing.md"),
      { code: "forbidden", message: "No access to this document.", status: 403 },
      "No access to this document.",
    ],
    [
      "a path",
      (store) => store.openKorvanePath("notes/plan.md", "Plan", { type: "document" }),
      { code: "backend_error", message: "Korvane request timed out", status: null },
      "Server Error: Korvane request timed out",
    ],
    [
      "a citation larger than the program reads",
      (store) => store.openSource({ kind: "korvane_document", path: "notes.txt" }),
      {
        code: "backend_error",
        message: "Korvane request failed: the server's answer is larger than 8 MiB, the most the desktop program reads",
        status: null,
      },
      "This file is too large for the reader: the server's answer for it is larger than 8 MiB, the most the desktop program reads.",
    ],
  ])("shows the read failure of %s without its code", async (_name, open, failure, shown) => {
    const { store, deps } = setup({ listings: { workspace: [] } });
    deps.readDocument = vi.fn(async () => Promise.reject(failure));
    await open(store);
    expect(store.getSnapshot()).toMatchObject({ status: "error", error: shown });
  });

  it("opens web addresses outside", async () => {
    const { store, deps } = setup();
    await store.openWikiTarget("HTTPS://example.com/x");
    expect(deps.openOutside).toHaveBeenCalledWith("HTTPS://example.com/x");
  });
});

describe("keeping open documents current", () => {
  const event = (id: number, path: string, payload: Record<string, unknown>) => ({
    type: "knowledge.event",
    event_id: id,
    path,
    payload,
  });

  it.each([
    ["another window's change", { origin: "other-window" }, 1],
    ["a change without origin", {}, 1],
    ["this window's own save", { origin: "this-window" }, 0],
  ])("re-reads on %s", async (_name, payload, reads) => {
    const { store, deps } = setup({ documents: ["workspace/a.md"] });
    await store.openDocumentPath("workspace/a.md");
    vi.mocked(deps.readDocument).mockClear();
    store.handleKnowledgeEvent(event(5, "workspace/a.md", payload));
    await vi.waitFor(() => expect(deps.readDocument).toHaveBeenCalledTimes(reads));
  });

  it("refreshes a reader kept only in another chat, once per event id", async () => {
    const { store, deps, context } = setup({ documents: ["workspace/a.md"] });
    await store.openDocumentPath("workspace/a.md");
    context.activeChatKey = "local:b";
    store.switchDocumentReaderToChat("local:b");
    expect(store.getSnapshot()).toBe(closedDocumentReader);
    vi.mocked(deps.readDocument).mockResolvedValue(doc("workspace/a.md", "# changed"));
    store.handleKnowledgeEvent(event(7, "workspace/a.md", { origin: "other" }));
    store.handleKnowledgeEvent(event(7, "workspace/a.md", { origin: "other" }));
    await vi.waitFor(() => expect(store.storedReaders.get("local:a")?.document?.content).toBe("# changed"));
    expect(deps.readDocument).toHaveBeenCalledTimes(2);
  });

  it("re-reads at most once behind the read in flight during a storm of events, and shows the last answer", async () => {
    const { store, deps } = setup({ documents: ["workspace/a.md"] });
    await store.openDocumentPath("workspace/a.md");
    const reads: Deferred<KnowledgeDocument>[] = [];
    vi.mocked(deps.readDocument).mockReset();
    vi.mocked(deps.readDocument).mockImplementation(() => {
      reads.push(deferred<KnowledgeDocument>());
      return reads.at(-1)!.promise;
    });
    for (let id = 10; id < 1010; id += 1) store.handleKnowledgeEvent(event(id, "workspace/a.md", {}));
    expect(reads).toHaveLength(1);
    reads[0]!.resolve(doc("workspace/a.md", "# early"));
    await vi.waitFor(() => expect(reads).toHaveLength(2));
    reads[1]!.resolve(doc("workspace/a.md", "# latest"));
    await vi.waitFor(() => expect(store.getSnapshot().document?.content).toBe("# latest"));
    expect(reads).toHaveLength(2);
  });

  it("applies a content update to every view of the path", async () => {
    const { store, context } = setup({ documents: ["workspace/a.md"] });
    await store.openDocumentPath("workspace/a.md");
    store.updateStoredDocumentReader("local:z", store.getSnapshot());
    store.updateOpenDocumentContent("workspace/a.md", "# new", "2-b");
    expect(store.getSnapshot().document).toMatchObject({ content: "# new", revision: "2-b" });
    expect(store.storedReaders.get("local:z")?.document?.content).toBe("# new");
    expect(context.activeChatKey).toBe("local:a");
  });
});

describe("readers by chat and object addresses", () => {
  it("brings a loading reader back closed when its chat is shown again", () => {
    const { store } = setup();
    store.updateStoredDocumentReader("local:x", { ...closedDocumentReader, status: "loading", path: "workspace/a.md" });
    store.switchDocumentReaderToChat("local:x");
    expect(store.getSnapshot().status).toBe("closed");
  });

  it("releases a chat's preview address when the chat shows something else, and all on clear", async () => {
    const { store, deps } = setup({ documents: ["workspace/a.md"] });
    await store.openKorvanePath("workspace/logo.png", undefined, { type: "file_asset", contentType: "image/png" });
    const first = store.getSnapshot().objectUrl!;
    await store.openDocumentPath("workspace/a.md");
    expect(deps.revokeObjectUrl).toHaveBeenCalledWith(first);
    await store.openKorvanePath("workspace/logo.png", undefined, { type: "file_asset", contentType: "image/png" });
    store.clearStoredDocumentReaders();
    expect(deps.revokeObjectUrl).toHaveBeenCalledTimes(2);
  });
});
