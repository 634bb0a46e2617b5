import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentSave, type DocumentSaveHooks } from "./documentSaveStore";

type Call = {
  command: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
};

let calls: Call[];

beforeEach(() => {
  calls = [];
  window.__KORVANE__ = {
    invoke: (command, args) =>
      new Promise((resolve, reject) => calls.push({ command, args: args ?? {}, resolve, reject })),
    listen: () => () => {},
  };
});

afterEach(() => {
  delete window.__KORVANE__;
});

const saveCommand = "korvane_knowledge_document_update_content";
const readCommand = "korvane_read_document_by_path";
const stale = { code: "stale_revision", message: "changed", status: 409 };
const timedOut = { code: "backend_error", message: "Korvane request timed out", status: null };

function callsOf(command: string): Call[] {
  return calls.filter((call) => call.command === command);
}

// Lets the store's awaits after an answer run.
async function settle() {
  for (let step = 0; step < 5; step += 1) await Promise.resolve();
}

async function answer(call: Call, value: unknown, fail = false) {
  if (fail) call.reject(value);
  else call.resolve(value);
  await settle();
}

function open(hooks: DocumentSaveHooks = {}, accessToken: string | null = "t") {
  const saver = createDocumentSave({ path: "Decks/q3.md", revision: "r1" }, accessToken, hooks);
  return { saver, state: () => saver.store.getSnapshot() };
}

describe("a save's answer", () => {
  it.each<[string, unknown, boolean, { revision: unknown; conflict: string | null; error: string; saved: boolean }]>([
    ["accepted", { revision: "r2" }, false, { revision: "r2", conflict: null, error: "", saved: true }],
    ["a stale revision", stale, true, { revision: "r1", conflict: "B", error: "", saved: false }],
    [
      "a stale revision in the web runtime",
      { message: "x", httpStatus: 409 },
      true,
      { revision: "r1", conflict: "B", error: "", saved: false },
    ],
    [
      "another failure",
      timedOut,
      true,
      { revision: "r1", conflict: null, error: "Korvane request timed out", saved: false },
    ],
    ["a failure without text", {}, true, { revision: "r1", conflict: null, error: "Save failed.", saved: false }],
  ])("%s", async (_name, reply, fail, expected) => {
    const onSaved = vi.fn();
    const { saver, state } = open({ onSaved });
    const saving = saver.save("B");
    expect(state().saving).toBe(true);
    expect(callsOf(saveCommand)[0]!.args).toMatchObject({ path: "Decks/q3.md", content: "B", revision: "r1" });
    await answer(callsOf(saveCommand)[0]!, reply, fail);
    await saving;
    const { revision, conflict, error, savedAt, saving: still } = state();
    expect({ revision, conflict, error, saved: savedAt !== null }).toEqual(expected);
    expect(still).toBe(false);
    expect(onSaved.mock.calls).toEqual(expected.saved ? [["B", "B", "r2"]] : []);
  });

  it("is dropped when another document was opened while it ran", async () => {
    const onSaved = vi.fn();
    const { saver, state } = open({ onSaved });
    void saver.save("B");
    saver.open({ path: "Decks/q4.md", revision: "s1" });
    await answer(callsOf(saveCommand)[0]!, { revision: "r2" });
    expect(state().revision).toBe("s1");
    expect(onSaved).not.toHaveBeenCalled();
  });
});

describe("edits during a save", () => {
  it.each<[string, string[], unknown, boolean, { content: string; revision: unknown }[]]>([
    [
      "the newest is saved next, against the new revision",
      ["C", "D"],
      { revision: "r2" },
      false,
      [{ content: "D", revision: "r2" }],
    ],
    ["one equal to the saved edit is not saved again", ["B"], { revision: "r2" }, false, []],
    ["none is saved after a failed save", ["C"], timedOut, true, []],
    ["none is saved after a conflict", ["C"], stale, true, []],
  ])("%s", async (_name, edits, reply, fail, later) => {
    const { saver } = open();
    void saver.save("B");
    for (const edit of edits) void saver.save(edit);
    expect(callsOf(saveCommand)).toHaveLength(1);
    await answer(callsOf(saveCommand)[0]!, reply, fail);
    expect(
      callsOf(saveCommand)
        .slice(1)
        .map((call) => ({ content: call.args.content, revision: call.args.revision })),
    ).toEqual(later);
  });
});

describe("what a save writes", () => {
  it.each<[string, DocumentSaveHooks["compose"], string | null, string]>([
    ["the edit itself", undefined, "B", ""],
    ["what the view composes of it", (edit) => `<main>${edit}</main>`, "<main>B</main>", ""],
    ["nothing when the view cannot compose it", () => ({ error: "Region lost." }), null, "Region lost."],
  ])("%s", (_name, compose, written, error) => {
    const { saver, state } = open({ compose });
    void saver.save("B");
    expect(callsOf(saveCommand).map((call) => call.args.content)).toEqual(written === null ? [] : [written]);
    expect(state().error).toBe(error);
    expect(state().saving).toBe(written !== null);
  });

  it("sends nothing without an access token", () => {
    const { saver } = open({}, null);
    void saver.save("B");
    void saver.loadLatest();
    expect(calls).toEqual([]);
  });
});

describe("a record from the host", () => {
  it.each<[string, string, string | null, string, { revision: string; conflict: string | null }]>([
    ["of the current revision", "r3", "mine", "known", { revision: "r3", conflict: null }],
    ["of this view's own save", "r2", "mine", "known", { revision: "r3", conflict: null }],
    ["of a foreign revision, with an unsaved edit", "r9", "mine", "conflict", { revision: "r3", conflict: "mine" }],
    ["of a foreign revision, with nothing unsaved", "r9", null, "taken", { revision: "r9", conflict: null }],
  ])("%s", async (_name, revision, unsaved, meaning, expected) => {
    const { saver, state } = open();
    void saver.save("B");
    await answer(callsOf(saveCommand)[0]!, { revision: "r2" });
    void saver.save("C");
    await answer(callsOf(saveCommand)[1]!, { revision: "r3" });
    expect(saver.receive(revision, unsaved)).toBe(meaning);
    expect({ revision: state().revision, conflict: state().conflict }).toEqual(expected);
  });

  it("of another document forgets the last one's own revisions and its conflict", async () => {
    const { saver, state } = open();
    void saver.save("B");
    await answer(callsOf(saveCommand)[0]!, { revision: "r2" });
    saver.receive("r9", "mine");
    saver.open({ path: "Decks/q4.md", revision: "s1" });
    expect(state().conflict).toBeNull();
    expect(saver.receive("r2", null)).toBe("taken");
  });
});

describe("settling a conflict", () => {
  async function inConflict(hooks: DocumentSaveHooks = {}) {
    const opened = open(hooks);
    void opened.saver.save("Mine");
    await answer(callsOf(saveCommand)[0]!, stale, true);
    return opened;
  }

  it("keeps mine by saving it against the latest revision", async () => {
    const { saver, state } = await inConflict();
    const keeping = saver.keepMine();
    await answer(callsOf(readCommand)[0]!, { path: "Decks/q3.md", content: "Theirs", revision: "r7" });
    expect(state().conflict).toBeNull();
    expect(callsOf(saveCommand)[1]!.args).toMatchObject({ content: "Mine", revision: "r7" });
    await answer(callsOf(saveCommand)[1]!, { revision: "r8" });
    await keeping;
    expect(state().revision).toBe("r8");
  });

  it("loads the latest and hands it to the view", async () => {
    const onLatest = vi.fn();
    const { saver, state } = await inConflict({ onLatest });
    const latest = { path: "Decks/q3.md", content: "Theirs", revision: "r7" };
    void saver.loadLatest();
    expect(state().conflict).toBeNull();
    await answer(callsOf(readCommand)[0]!, latest);
    expect(state().revision).toBe("r7");
    expect(onLatest).toHaveBeenCalledWith(latest);
  });

  it.each<[string, "keepMine" | "loadLatest", unknown, string]>([
    ["keeping mine", "keepMine", {}, "Failed to resolve conflict."],
    ["keeping mine, with the reason", "keepMine", timedOut, "Korvane request timed out"],
    ["loading the latest", "loadLatest", {}, "Failed to load latest."],
  ])("shows a failed read when %s", async (_name, action, failure, error) => {
    const { saver, state } = await inConflict();
    const settling = saver[action]();
    await answer(callsOf(readCommand)[0]!, failure, true);
    await settling;
    expect(state().error).toBe(error);
    expect(callsOf(saveCommand)).toHaveLength(1);
  });
});

describe("live sync", () => {
  it.each<[string, unknown, boolean, boolean, string]>([
    ["turned on", null, false, true, ""],
    ["refused", timedOut, true, false, "Korvane request timed out"],
    ["refused without a reason", {}, true, false, "Sync toggle failed."],
  ])("%s", async (_name, reply, fail, result, error) => {
    const { saver, state } = open();
    const toggling = saver.setLiveSync(true);
    const call = calls[0]!;
    expect(call).toMatchObject({
      command: "korvane_knowledge_document_toggle_live_sync",
      args: { path: "Decks/q3.md", enabled: true },
    });
    await answer(call, reply, fail);
    expect(await toggling).toBe(result);
    expect(state().error).toBe(error);
  });
});
