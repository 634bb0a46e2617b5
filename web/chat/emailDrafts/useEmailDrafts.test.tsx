import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KorvaneHttpError } from "../../client/httpError";
import { useEmailDrafts, type EmailDraftServices } from "../useEmailDrafts";
import { editOf } from "./draftRules";
import { draft } from "./testSupport/draft";

function fakeServices(lists: unknown[]) {
  const answers = [...lists];
  const services = {
    list: vi.fn<EmailDraftServices["list"]>(async () => {
      const next = answers.length > 1 ? answers.shift() : answers[0];
      if (next instanceof Error) throw next;
      return next;
    }),
    send: vi.fn(async () => ({})),
    cancel: vi.fn(async () => ({})),
    renderPreview: vi.fn(async (_t: string, _c: string, id: string) => ({
      renderedPreviewHtml: `<p>preview ${id}</p>`,
    })),
    playSendSound: vi.fn(async () => {}),
  } satisfies EmailDraftServices;
  return services;
}

function setup(services: EmailDraftServices, accessToken: string | null = "token") {
  return renderHook(() => useEmailDrafts({ accessToken: () => accessToken, services }));
}

// Lets the awaited fake calls settle.
async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("loading", () => {
  it("opens on the staged drafts with edits from the server", async () => {
    const services = fakeServices([
      { drafts: [draft("a", { to: ["a@x.io", "b@x.io"] }), draft("sent", { status: "sent" })] },
    ]);
    const { result } = setup(services);
    await act(() => result.current.openForConversation("c/1"));
    expect(result.current.state.status).toBe("open");
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(["a"]);
    expect(result.current.state.edits.a).toMatchObject({ to: "a@x.io, b@x.io", body: "Body a" });
  });

  it.each([
    { name: "no staged drafts", answer: { drafts: [draft("x", { status: "cancelled" })] }, error: "" },
    {
      name: "a 403",
      answer: new KorvaneHttpError("forbidden", 403),
      error: "Email draft access expired. Sign in again, then reopen the composer.",
    },
  ])("is unavailable with $name", async ({ answer, error }) => {
    const { result } = setup(fakeServices([answer]));
    await act(() => result.current.loadDrafts("c1"));
    expect(result.current.state).toMatchObject({ status: "unavailable", error, drafts: [] });
  });

  it("does nothing without a token", async () => {
    const services = fakeServices([{ drafts: [draft("a")] }]);
    const { result } = setup(services, null);
    await act(() => result.current.openForConversation("c1"));
    expect(services.list).not.toHaveBeenCalled();
    expect(result.current.state.status).toBe("closed");
  });
});

// Drafts by conversation; a conversation named in `deferred` answers only when the test resolves it.
function servicesByConversation(lists: Record<string, string[]>, deferred: string[] = []) {
  const services = fakeServices([]);
  const waiting = new Map<string, () => void>();
  services.list.mockImplementation(async (_token: string, conversationId: string) => {
    if (deferred.includes(conversationId)) await new Promise<void>((resolve) => waiting.set(conversationId, resolve));
    return { drafts: (lists[conversationId] ?? []).map((id) => draft(id)) };
  });
  return { services, resolve: (conversationId: string) => waiting.get(conversationId)!() };
}

describe("conversations", () => {
  it("keeps the current conversation's drafts when an earlier load answers late", async () => {
    const { services, resolve } = servicesByConversation({ A: ["a"], B: ["b"] }, ["A"]);
    const { result } = setup(services);
    let late: Promise<void> = Promise.resolve();
    act(() => {
      late = result.current.loadDrafts("A");
    });
    await act(() => result.current.loadDrafts("B"));
    await act(async () => {
      resolve("A");
      await late;
    });
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(["b"]);
  });

  it("leaves a panel with unsent edits to the user when another conversation's draft arrives", async () => {
    const { services } = servicesByConversation({ A: ["a"], B: ["b"] });
    const { result } = setup(services);
    await act(() => result.current.loadDrafts("A"));
    act(() => result.current.editField("a", "subject", "Mine"));
    await act(() => result.current.refreshForIncomingDraft("B", 0));
    expect(services.list.mock.calls.map((call) => call[1])).toEqual(["A"]);
    expect(result.current.state).toMatchObject({ status: "open", drafts: [draft("a")] });
    expect(result.current.state.edits.a!.subject).toBe("Mine");
    await act(() => result.current.send("a"));
    expect(services.send).toHaveBeenCalledWith("token", "A", "a", expect.objectContaining({ subject: "Mine" }));
  });

  it("keeps each conversation's edits while the panel shows another's drafts", async () => {
    const { services } = servicesByConversation({ A: ["a"], B: ["b"] });
    const { result } = setup(services);
    await act(() => result.current.loadDrafts("A"));
    act(() => result.current.editField("a", "body", "Mine"));
    await act(() => result.current.openForConversation("B"));
    expect(result.current.state.edits).toEqual({ b: editOf(draft("b")) });
    act(() => result.current.reset());
    await act(() => result.current.openForConversation("A"));
    expect(result.current.state.edits.a!.body).toBe("Mine");
  });

  it("shows an arriving draft of another conversation in a panel without edits", async () => {
    const { services } = servicesByConversation({ A: ["a"], B: ["b"] });
    const { result } = setup(services);
    await act(() => result.current.loadDrafts("A"));
    act(() => result.current.editField("a", "subject", "Mine"));
    act(() => result.current.editField("a", "subject", "Subject a"));
    await act(() => result.current.refreshForIncomingDraft("B", 0));
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(["b"]);
    await act(() => result.current.send("b"));
    expect(services.send).toHaveBeenCalledWith("token", "B", "b", expect.anything());
  });
});

describe("preview", () => {
  it("asks once, 600 ms after the last keystroke", async () => {
    const services = fakeServices([{ drafts: [draft("a")] }]);
    const { result } = setup(services);
    await act(() => result.current.loadDrafts("c1"));
    act(() => {
      for (const text of ["x", "x@", "x@y.io; ;z@y.io"]) {
        result.current.editField("a", "to", text);
        vi.advanceTimersByTime(300);
      }
    });
    expect(services.renderPreview).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(300));
    expect(services.renderPreview).toHaveBeenCalledTimes(1);
    expect(services.renderPreview).toHaveBeenCalledWith("token", "c1", "a", {
      to: ["x@y.io", "z@y.io"],
      cc: [],
      bcc: [],
      subject: "Subject a",
      body: "Body a",
    });
    await settle();
    expect(result.current.state.edits.a!.renderedPreviewHtml).toBe("<p>preview a</p>");
  });

  it("keeps a separate timer per draft", async () => {
    const services = fakeServices([{ drafts: [draft("a"), draft("b")] }]);
    const { result } = setup(services);
    await act(() => result.current.loadDrafts("c1"));
    act(() => {
      result.current.editField("a", "subject", "A!");
      vi.advanceTimersByTime(200);
      result.current.editField("b", "body", "B!");
    });
    await act(async () => vi.advanceTimersByTime(600));
    expect(services.renderPreview.mock.calls.map((call) => call[2])).toEqual(["a", "b"]);
  });
});

describe("refreshForIncomingDraft", () => {
  it("polls 500 ms apart until the list grows beyond the known drafts", async () => {
    const one = { drafts: [draft("a")] };
    const services = fakeServices([one, one, one, { drafts: [draft("a"), draft("b")] }]);
    const { result } = setup(services);
    await act(() => result.current.loadDrafts("c1"));
    act(() => result.current.editField("a", "subject", "Kept"));
    let done: Promise<void> = Promise.resolve();
    act(() => {
      done = result.current.refreshForIncomingDraft("c1", 1);
    });
    for (let i = 0; i < 3; i += 1) await act(async () => vi.advanceTimersByTimeAsync(500));
    await act(() => done);
    expect(services.list).toHaveBeenCalledTimes(4);
    expect(result.current.state.status).toBe("open");
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(["a", "b"]);
    expect(result.current.state.edits.a!.subject).toBe("Kept");
  });

  it("gives up after 6 failed attempts with the load error", async () => {
    const services = fakeServices([new TypeError("Failed to fetch")]);
    const { result } = setup(services);
    let done: Promise<void> = Promise.resolve();
    act(() => {
      done = result.current.refreshForIncomingDraft("c1");
    });
    expect(result.current.state.status).toBe("loading");
    for (let i = 0; i < 8; i += 1) await act(async () => vi.advanceTimersByTimeAsync(500));
    await act(() => done);
    expect(services.list).toHaveBeenCalledTimes(6);
    expect(result.current.state).toMatchObject({
      status: "unavailable",
      error: "Korvane could not reach the email draft service. Check your connection and reopen the composer.",
    });
  });

  it("is cancelled by reset", async () => {
    const services = fakeServices([{ drafts: [] }]);
    const { result } = setup(services);
    act(() => void result.current.refreshForIncomingDraft("c1"));
    await settle();
    act(() => result.current.reset());
    await act(async () => vi.advanceTimersByTimeAsync(5000));
    expect(services.list).toHaveBeenCalledTimes(1);
    expect(result.current.state.status).toBe("closed");
  });
});

describe("send and discard", () => {
  it("closes after sending the only draft and plays the sound", async () => {
    const services = fakeServices([{ drafts: [draft("a")] }]);
    const { result } = setup(services);
    await act(() => result.current.loadDrafts("c1"));
    act(() => result.current.editField("a", "cc", "c@x.io;d@x.io"));
    await act(() => result.current.send("a"));
    expect(services.send).toHaveBeenCalledWith(
      "token",
      "c1",
      "a",
      expect.objectContaining({ cc: ["c@x.io", "d@x.io"] }),
    );
    expect(services.playSendSound).toHaveBeenCalledTimes(1);
    expect(result.current.state.status).toBe("closed");
  });

  it("stays open on a neighbour after sending one of three", async () => {
    const services = fakeServices([{ drafts: [draft("a"), draft("b"), draft("c")] }]);
    const { result } = setup(services);
    await act(() => result.current.loadDrafts("c1"));
    act(() => result.current.setActiveIndex(2));
    await act(() => result.current.send("c"));
    expect(result.current.state).toMatchObject({ status: "open", activeIndex: 1, error: "" });
    expect(Object.keys(result.current.state.edits)).toEqual(["a", "b"]);
  });

  it("reloads when the draft was already resolved elsewhere", async () => {
    const services = fakeServices([{ drafts: [draft("a"), draft("b")] }, { drafts: [draft("b")] }]);
    services.send.mockRejectedValueOnce(new KorvaneHttpError("already_resolved: sent", 409, "already_resolved"));
    const { result } = setup(services);
    await act(() => result.current.loadDrafts("c1"));
    await act(() => result.current.send("a"));
    expect(services.list).toHaveBeenCalledTimes(2);
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(["b"]);
    expect(services.playSendSound).not.toHaveBeenCalled();
  });

  it.each([
    {
      name: "its message",
      error: new KorvaneHttpError("invalid_email: bad", 400, "invalid_email"),
      text: "invalid_email: bad",
    },
    { name: "the fallback text", error: "odd", text: "Failed to send email." },
  ])("reopens with $name after a failed send", async ({ error, text }) => {
    const services = fakeServices([{ drafts: [draft("a")] }]);
    services.send.mockRejectedValueOnce(error);
    const { result } = setup(services);
    await act(() => result.current.loadDrafts("c1"));
    await act(() => result.current.send("a"));
    expect(result.current.state).toMatchObject({ status: "open", error: text });
    expect(result.current.state.drafts).toHaveLength(1);
  });

  it("keeps the draft and shows the failure when the cancel fails", async () => {
    const services = fakeServices([{ drafts: [draft("a"), draft("b")] }]);
    services.cancel.mockRejectedValueOnce(new KorvaneHttpError("server down", 500));
    const { result } = setup(services);
    await act(() => result.current.loadDrafts("c1"));
    await act(() => result.current.discard("a"));
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(["a", "b"]);
    expect(result.current.state.error).toBe("server down");
    await act(() => result.current.discard("a"));
    expect(result.current.state).toMatchObject({ status: "open", error: "" });
    expect(result.current.state.drafts.map((d) => d.id)).toEqual(["b"]);
    expect(services.playSendSound).not.toHaveBeenCalled();
  });
});

it("moves between drafts and stops at the ends", async () => {
  const { result } = setup(fakeServices([{ drafts: [draft("a"), draft("b")] }]));
  await act(() => result.current.loadDrafts("c1"));
  act(() => result.current.prev());
  expect(result.current.state.activeIndex).toBe(0);
  act(() => result.current.next());
  act(() => result.current.next());
  expect(result.current.state.activeIndex).toBe(1);
});
