import { describe, expect, it, vi } from "vitest";
import { endSession } from "../shared/session";
import { editOf } from "./emailDrafts/draftRules";
import {
  closedComposer,
  draftSteps,
  editDraftField,
  emailDraftsStore,
  loadDrafts,
  stopDraftTimers,
  type EmailComposerState,
  type EmailDraftAccess,
} from "./emailDraftsStore";
import { draft } from "./emailDrafts/testSupport/draft";

const typed = { ...editOf(draft("a")), subject: "typed" };
const open = (overrides: Partial<EmailComposerState> = {}): EmailComposerState => ({
  status: "open",
  drafts: [draft("a"), draft("b")],
  activeIndex: 1,
  edits: { a: typed, b: editOf(draft("b")) },
  error: "",
  ...overrides,
});

describe("draftSteps", () => {
  it.each<[string, (s: EmailComposerState) => EmailComposerState, EmailComposerState]>([
    [
      "a fresh load drops local edits and keeps the index in range",
      (s) => draftSteps.listed(s, [draft("a")]),
      open({ drafts: [draft("a")], activeIndex: 0, edits: { a: editOf(draft("a")) } }),
    ],
    [
      "a polled list keeps local edits and a send under way",
      (s) => draftSteps.polled({ ...s, status: "sending", error: "kept" }, [draft("a"), draft("b"), draft("c")]),
      open({
        status: "sending",
        error: "kept",
        drafts: [draft("a"), draft("b"), draft("c")],
        edits: { a: typed, b: editOf(draft("b")), c: editOf(draft("c")) },
      }),
    ],
    [
      "a fresh load keeps the edits the user kept for its drafts",
      (s) => draftSteps.listed(s, [draft("a"), draft("b")], { a: typed, gone: typed }),
      open(),
    ],
    ["the index stays within the drafts", (s) => draftSteps.indexSet(s, 5), open()],
    ["an edit of an unknown draft changes nothing", (s) => draftSteps.edited(s, "zz", "subject", "x"), open()],
    [
      "a preview of a draft that left is dropped",
      (s) => draftSteps.previewed({ ...s, drafts: [draft("b")] }, "a", "<p>x</p>"),
      open({ drafts: [draft("b")] }),
    ],
    [
      "a failed send reopens the panel with the error",
      (s) => draftSteps.sendFailed(draftSteps.sending(s), "no"),
      open({ error: "no" }),
    ],
    [
      "removing a draft clears the error and clamps the index",
      (s) => draftSteps.removed({ ...s, error: "old" }, "b"),
      open({ drafts: [draft("a")], activeIndex: 0, edits: { a: typed } }),
    ],
    [
      "removing the last draft closes the panel",
      (s) => draftSteps.removed({ ...s, drafts: [draft("a")] }, "a"),
      closedComposer,
    ],
    [
      "unavailable drops everything but the error",
      (s) => draftSteps.unavailable(s, "gone"),
      { ...closedComposer, status: "unavailable", error: "gone" },
    ],
  ])("%s", (_name, step, expected) => {
    expect(step(open())).toEqual(expected);
  });
});

it("closes and forgets the kept edits when the session ends", () => {
  emailDraftsStore.setState({
    composer: open(),
    conversationId: "c1",
    pollGeneration: 3,
    keptEdits: { c1: { a: typed } },
  });
  endSession();
  expect(emailDraftsStore.getSnapshot()).toEqual({
    composer: closedComposer,
    conversationId: null,
    pollGeneration: 4,
    keptEdits: {},
  });
});

it("keeps the edits of every draft of a conversation while another conversation is shown", async () => {
  const listed: Record<string, unknown> = { c1: { drafts: [draft("a"), draft("b")] }, c2: { drafts: [draft("z")] } };
  const access: EmailDraftAccess = {
    accessToken: () => "token",
    services: {
      list: vi.fn(async (_token: string, conversationId: string) => listed[conversationId]),
      send: vi.fn(),
      cancel: vi.fn(),
      renderPreview: vi.fn(async () => ({})),
      playSendSound: vi.fn(async () => undefined),
    },
  };
  await loadDrafts(access, "c1");
  editDraftField(access, "a", "subject", "First edited");
  editDraftField(access, "b", "subject", "Second edited");
  await loadDrafts(access, "c2");
  expect(emailDraftsStore.getSnapshot().composer.drafts.map((d) => d.id)).toEqual(["z"]);
  await loadDrafts(access, "c1");
  stopDraftTimers();
  const { edits } = emailDraftsStore.getSnapshot().composer;
  expect([edits.a?.subject, edits.b?.subject]).toEqual(["First edited", "Second edited"]);
  endSession();
});
