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

const ref = (name: string): ChatAttachmentRef => ({
  kind: "file_asset",
  file_id: `id-${name}`,
  filename: name,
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
      chatKey="local:a"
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
