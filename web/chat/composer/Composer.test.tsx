import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatAttachmentRef } from "../../shared/chatTypes";
import { Composer, type ComposerProps } from "./Composer";
import type { ComposerAttachment, ComposerAttachmentsUpdate, DroppedFileBatch } from "../../shared/composerTypes";

const uploads: { file: File; resolve: (ref: ChatAttachmentRef) => void; reject: (error: Error) => void }[] = [];
const deleteAttachment = vi.fn(async () => undefined);

vi.mock("./composerServices", () => ({
  isDesktopRuntime: () => false,
  uploadAttachment: (_token: string, file: File) =>
    new Promise<ChatAttachmentRef>((resolve, reject) => uploads.push({ file, resolve, reject })),
  deleteAttachment: (...args: unknown[]) => deleteAttachment(...(args as [])),
}));

// Counts the chips drawn, to show that one upload's change redraws its own chip alone.
const chipRenders = vi.hoisted(() => ({ count: 0 }));
vi.mock("../cards/MessageCards", async (original) => {
  const cards = await original<typeof import("../cards/MessageCards")>();
  return {
    ...cards,
    AttachmentChip: (props: Parameters<typeof cards.AttachmentChip>[0]) => {
      chipRenders.count += 1;
      return cards.AttachmentChip(props);
    },
  };
});

const ref = (name: string): ChatAttachmentRef => ({
  kind: "file_asset",
  file_id: `id-${name}`,
  pointer_id: `pointer-${name}`,
  path: `/uploads/${name}`,
  filename: name,
  content_type: "text/markdown",
  size_bytes: 1,
  status: "ready",
});

function Harness(
  props: Partial<ComposerProps> & { submit?: ComposerProps["submitChat"]; batch?: DroppedFileBatch | null },
) {
  const [draft, setDraft] = useState(props.draft ?? "");
  const [attachments, setAttachments] = useState<ComposerAttachment[]>([]);
  return (
    <Composer
      accessToken="token"
      chatKey={props.chatKey ?? "local:a"}
      chatMode="chat"
      composerResetKey={0}
      droppedFileBatch={props.batch ?? null}
      draft={draft}
      attachments={attachments}
      isBusy={props.isBusy ?? false}
      onAttachmentsChange={(_key, update: ComposerAttachmentsUpdate) =>
        setAttachments((old) => (typeof update === "function" ? update(old) : update))
      }
      onDraftChange={(_key, text) => setDraft((old) => (typeof text === "function" ? text(old) : text))}
      onOpenDictationSettings={() => {}}
      onDroppedFileBatchConsumed={props.onDroppedFileBatchConsumed ?? (() => {})}
      onStop={props.onStop ?? (() => {})}
      setChatMode={() => {}}
      submitChat={props.submit ?? (async () => true)}
    />
  );
}

async function nextFrame() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(20);
  });
}

function addFiles(...files: File[]) {
  fireEvent.change(screen.getByTestId("composer-file-input"), { target: { files } });
}

beforeEach(() => {
  vi.useFakeTimers();
  uploads.length = 0;
  deleteAttachment.mockClear();
});

afterEach(() => vi.useRealTimers());

describe("Composer keys", () => {
  it.each([
    ["Enter sends", { key: "Enter" }, 1],
    ["Shift+Enter does not send", { key: "Enter", shiftKey: true }, 0],
    ["Enter during an input-method composition does not send", { key: "Enter", isComposing: true }, 0],
  ])("%s", async (_name, key, calls) => {
    const submit = vi.fn(async () => true);
    render(<Harness draft="hello" submit={submit} />);
    fireEvent.keyDown(screen.getByLabelText("Ask Korvane"), key);
    await nextFrame();
    expect(submit).toHaveBeenCalledTimes(calls);
  });

  it("offers steering and stop while busy", () => {
    const onStop = vi.fn();
    render(<Harness draft="also this" isBusy onStop={onStop} />);
    fireEvent.click(screen.getByRole("button", { name: "Stop generation" }));
    expect(onStop).toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Send steering instruction" })).toBeEnabled();
  });
});

describe("Composer focus", () => {
  // The button stands for the control a closing dialog gives the focus back to as the chat page appears.
  it.each([
    ["appearing with nothing focused, takes the focus", false, [], "Ask Korvane"],
    ["appearing with a control focused, leaves it there", true, [], "Held"],
    ["on a change of chat, takes the focus from a control", true, ["local:b"], "Ask Korvane"],
  ])("%s", async (_name, held, nextKeys, focused) => {
    const { rerender } = render(
      <>
        <button type="button" aria-label="Held" />
        <Harness />
      </>,
    );
    if (held) screen.getByRole("button", { name: "Held" }).focus();
    await nextFrame();
    for (const chatKey of nextKeys) {
      screen.getByRole("button", { name: "Held" }).focus();
      rerender(
        <>
          <button type="button" aria-label="Held" />
          <Harness chatKey={chatKey} />
        </>,
      );
      await nextFrame();
    }
    expect(screen.getByLabelText(focused)).toHaveFocus();
  });
});

describe("Composer attachments", () => {
  it("fails an unlisted file type without uploading it", async () => {
    render(<Harness draft="x" />);
    addFiles(new File(["MZ"], "setup.exe"));
    await nextFrame();
    expect(uploads).toHaveLength(0);
    expect(screen.getByText(/Supported file types include/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Send message" })).toBeDisabled();
  });

  it("blocks sending while an upload failed, until it is retried", async () => {
    const submit = vi.fn(async () => true);
    render(<Harness draft="see file" submit={submit} />);
    addFiles(new File(["# a"], "a.md"));
    await nextFrame();
    await act(async () => uploads[0]!.reject(new Error("Disk full.")));
    expect(screen.getByText("Disk full.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Send message" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: /Retry/ }));
    await nextFrame();
    await act(async () => uploads[1]!.resolve(ref("a.md")));
    fireEvent.click(screen.getByRole("button", { name: "Send message" }));
    await nextFrame();
    expect(submit).toHaveBeenCalledWith({ prompt: "see file", attachments: [ref("a.md")] });
  });

  it("redraws only the chip whose upload finished, however many files are attached", async () => {
    render(<Harness draft="x" />);
    addFiles(...Array.from({ length: 40 }, (_, i) => new File(["x"], `f${i}.md`)));
    await nextFrame();
    chipRenders.count = 0;
    await act(async () => uploads[0]!.resolve(ref("f0.md")));
    expect(chipRenders.count).toBe(1);
  });

  // Four files: three upload at once and the fourth waits; finishing those three leaves it queued
  // until the next frame, so each row holds one kind of unfinished upload.
  async function pendingUpload(kind: "uploading" | "queued") {
    addFiles(...["a", "b", "c", "d"].map((name) => new File(["# x"], `${name}.md`)));
    await nextFrame();
    if (kind === "queued") {
      await act(async () => uploads.slice(0, 3).forEach((upload) => upload.resolve(ref(upload.file.name))));
    }
    expect(screen.getAllByText(kind === "queued" ? "Queued" : "Uploading").length).toBeGreaterThan(0);
  }

  it.each([
    ["Enter with an upload running", "uploading", "enter"],
    ["the send button with an upload running", "uploading", "click"],
    ["Enter with an upload queued", "queued", "enter"],
    ["the send button with an upload queued", "queued", "click"],
  ] as const)("%s sends nothing, the button disabled", async (_name, kind, how) => {
    const submit = vi.fn(async () => true);
    render(<Harness draft="see files" submit={submit} />);
    await pendingUpload(kind);
    const button = screen.getByRole("button", { name: "Send message" });
    expect(button).toBeDisabled();
    if (how === "enter") fireEvent.keyDown(screen.getByLabelText("Ask Korvane"), { key: "Enter" });
    else fireEvent.click(button);
    await nextFrame();
    expect(submit).not.toHaveBeenCalled();
  });

  it("uploads fifty files three at a time, each chip showing its state, until all are ready", async () => {
    const submit = vi.fn(async () => true);
    render(<Harness draft="all of them" submit={submit} />);
    const names = Array.from({ length: 50 }, (_, index) => `f${index}.md`);
    addFiles(...names.map((name) => new File(["x"], name)));
    await nextFrame();
    expect(uploads).toHaveLength(3);
    expect(screen.getAllByText("Uploading")).toHaveLength(3);
    expect(screen.getAllByText("Queued")).toHaveLength(47);
    // The second upload fails; its chip says so and the queue goes on.
    await act(async () => uploads[1]!.reject(new Error("Disk full.")));
    let settled = 1;
    for (let index = 0; index < names.length; index++) {
      if (index === 1) continue;
      await act(async () => uploads[index]!.resolve(ref(uploads[index]!.file.name)));
      settled += 1;
      await nextFrame();
      expect(uploads.length - settled).toBe(Math.min(3, names.length - settled));
      expect(screen.queryAllByText("Uploading")).toHaveLength(Math.min(3, names.length - settled));
    }
    expect(uploads.map((upload) => upload.file.name)).toEqual(names);
    expect(screen.queryByText("Queued")).not.toBeInTheDocument();
    expect(screen.getByText("Disk full.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Remove f1.md" }));
    fireEvent.click(screen.getByRole("button", { name: "Send message" }));
    await nextFrame();
    expect(submit).toHaveBeenCalledWith({
      prompt: "all of them",
      attachments: names.filter((name) => name !== "f1.md").map(ref),
    });
    // Fifty renders of fifty chips: time for a busy machine.
  }, 60_000);

  it("never uploads a chip removed while it was queued", async () => {
    render(<Harness draft="x" />);
    addFiles(...["a", "b", "c", "d"].map((name) => new File(["# x"], `${name}.md`)));
    await nextFrame();
    fireEvent.click(screen.getByRole("button", { name: "Remove d.md" }));
    await act(async () => uploads[0]!.resolve(ref("a.md")));
    await nextFrame();
    expect(uploads.map((upload) => upload.file.name)).toEqual(["a.md", "b.md", "c.md"]);
  });

  it("deletes the upload of a chip removed while it uploaded", async () => {
    render(<Harness draft="x" />);
    addFiles(new File(["# a"], "a.md"));
    await nextFrame();
    fireEvent.click(screen.getByRole("button", { name: "Remove a.md" }));
    expect(screen.queryByText("a.md")).not.toBeInTheDocument();
    await act(async () => uploads[0]!.resolve(ref("a.md")));
    expect(deleteAttachment).toHaveBeenCalledWith("token", ref("a.md"));
    expect(screen.queryByText("a.md")).not.toBeInTheDocument();
  });

  it("takes a dropped batch only for its own chat", async () => {
    const consumed = vi.fn();
    const file = new File(["x"], "b.md");
    const { rerender } = render(
      <Harness batch={{ id: 1, chatKey: "local:other", files: [file] }} onDroppedFileBatchConsumed={consumed} />,
    );
    await nextFrame();
    expect(screen.queryByText("b.md")).not.toBeInTheDocument();
    rerender(<Harness batch={{ id: 2, chatKey: "local:a", files: [file] }} onDroppedFileBatchConsumed={consumed} />);
    await nextFrame();
    expect(screen.getByText("b.md")).toBeInTheDocument();
    expect(consumed).toHaveBeenCalledWith(2);
  });
});
