// The message box: the active chat's draft, uploaded attachments, dictation, send, steer and stop.
import { ArrowUp, Mic, Paperclip, Square } from "lucide-react";
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type DragEvent,
  type FormEvent,
  type KeyboardEvent,
} from "react";
import { useDictation } from "../../dictation";
import { IconButton } from "../cards/IconButton";
import { AttachmentChip } from "../cards/MessageCards";
import {
  acceptedAttachmentExtensions,
  appendDictation,
  attachmentId,
  isAcceptedAttachment,
  unsupportedAttachmentText,
} from "../model/attachmentRules";
import type { ChatMode, DraftUpdate, SubmitChatInput } from "../../shared/chatTypes";
import type { ComposerAttachment, ComposerAttachmentsUpdate, DroppedFileBatch } from "../../shared/composerTypes";
import { useAttachmentUploads } from "./useAttachmentUploads";
import "./Composer.css";

export type ComposerProps = {
  accessToken: string | null;
  chatKey: string;
  chatMode: ChatMode;
  composerResetKey: number;
  droppedFileBatch: DroppedFileBatch | null;
  draft: string;
  attachments: ComposerAttachment[];
  isBusy: boolean;
  onAttachmentsChange: (chatKey: string, update: ComposerAttachmentsUpdate) => void;
  onDraftChange: (chatKey: string, draft: DraftUpdate) => void;
  onOpenDictationSettings: () => void;
  onDroppedFileBatchConsumed: (batchId: number) => void;
  onStop: () => void;
  setChatMode: (mode: ChatMode) => void;
  submitChat: (input: SubmitChatInput) => Promise<boolean>;
};

export function Composer(props: ComposerProps) {
  const { accessToken, chatKey, chatMode, attachments, draft, isBusy, onAttachmentsChange, onDraftChange } = props;
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  const fileInputRef = useRef<HTMLInputElement>(null);
  const consumedBatchRef = useRef<number | null>(null);
  const composingRef = useRef(false);
  const [dragDepth, setDragDepth] = useState(0);
  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
  });
  const uploads = useAttachmentUploads(latest);
  // The text belongs to the chat in which the recording started, even after a switch.
  const dictation = useDictation<string>((text, recordingChatKey) => {
    const current = latest.current;
    if (text.trim())
      current.onDraftChange(recordingChatKey ?? current.chatKey, (previous) => appendDictation(previous, text));
  });

  // A queued upload is as unfinished as a running one: sending now would leave its file out.
  const pending = attachments.some((item) => item.status === "uploading" || item.status === "queued");
  const failed = attachments.some((item) => item.status === "failed");
  const modeBlocksAttachments = chatMode === "deep-research" && attachments.length > 0;
  const canSend = draft.trim() !== "" && !pending && !failed && !modeBlocksAttachments;

  // The composer offers no mode switch.
  const { setChatMode } = props;
  useEffect(() => {
    if (chatMode === "deep-research") setChatMode("chat");
  }, [chatMode, setChatMode]);

  // A composer that appears with the focus already on a control, such as the one a closing dialog gave it back
  // to, leaves it there; a change of chat afterwards takes it.
  const [firstChatKey] = useState(chatKey);
  const chatChanged = useRef(false);
  useEffect(() => {
    if (chatKey !== firstChatKey) chatChanged.current = true;
    const first = !chatChanged.current;
    const frame = requestAnimationFrame(() => {
      const held = document.activeElement;
      if (first && held && held !== document.body && held.isConnected) return;
      textareaRef.current?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [chatKey, firstChatKey]);

  // A steering message was sent: forget the drag and the picked files.
  const [seenResetKey, setSeenResetKey] = useState(props.composerResetKey);
  if (seenResetKey !== props.composerResetKey) {
    setSeenResetKey(props.composerResetKey);
    setDragDepth(0);
  }
  useEffect(() => {
    if (fileInputRef.current) fileInputRef.current.value = "";
  }, [props.composerResetKey]);

  // `now` comes from the event or effect that adds the files: ids are stamped with it.
  const addFiles = (key: string, files: DroppedFileBatch["files"], now: number) => {
    const existing = new Set(latest.current.attachments.map((item) => item.id));
    const items = files.map((entry, index) => {
      const file = entry instanceof File ? entry : entry.file;
      const id = entry instanceof File ? attachmentId(now, index, file.name) : entry.attachmentId;
      const accepted = isAcceptedAttachment(file.name);
      const upload = accepted && (entry instanceof File || existing.has(id));
      const item: ComposerAttachment = accepted
        ? { id, file, filename: file.name, status: upload ? "queued" : "uploading" }
        : { id, file, filename: file.name, status: "failed", error: unsupportedAttachmentText };
      return { item, upload };
    });
    onAttachmentsChange(key, (list) => {
      const next = [...list];
      const at = new Map(list.map((entry, index) => [entry.id, index]));
      for (const { item } of items) {
        const index = at.get(item.id);
        if (index !== undefined) next[index] = item;
        else at.set(item.id, next.push(item) - 1);
      }
      return next;
    });
    for (const entry of items) if (entry.upload) uploads.upload(key, entry.item);
  };

  const { droppedFileBatch, onDroppedFileBatchConsumed } = props;
  useEffect(() => {
    if (!droppedFileBatch || droppedFileBatch.id === consumedBatchRef.current) return;
    if (droppedFileBatch.chatKey !== chatKey) return;
    consumedBatchRef.current = droppedFileBatch.id;
    addFiles(chatKey, droppedFileBatch.files, Date.now());
    onDroppedFileBatchConsumed(droppedFileBatch.id);
    // addFiles reads the latest props through a ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [droppedFileBatch, chatKey, onDroppedFileBatchConsumed]);

  const removeItem = (item: ComposerAttachment) => {
    onAttachmentsChange(chatKey, (list) => list.filter((entry) => entry.id !== item.id));
    uploads.discard(item);
  };

  const retryItem = (item: ComposerAttachment) => {
    const next: ComposerAttachment = { id: item.id, file: item.file, filename: item.filename, status: "queued" };
    onAttachmentsChange(chatKey, (list) => list.map((entry) => (entry.id === item.id ? next : entry)));
    uploads.upload(chatKey, next);
  };

  // The chips' handlers stay the same across renders, so that one upload's change redraws one chip.
  const chipHandlers = useRef({ retryItem, removeItem });
  useLayoutEffect(() => {
    chipHandlers.current = { retryItem, removeItem };
  });
  const retryChip = useCallback((item: ComposerAttachment) => chipHandlers.current.retryItem(item), []);
  const removeChip = useCallback((item: ComposerAttachment) => chipHandlers.current.removeItem(item), []);

  const send = async () => {
    if (!canSend) return;
    const references = attachments.flatMap((item) =>
      item.status === "ready" && item.backendAttachment ? [item.backendAttachment] : [],
    );
    const taken = await props.submitChat({ prompt: draft, attachments: references });
    if (taken && fileInputRef.current) fileInputRef.current.value = "";
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void send();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey) return;
    if (composingRef.current || event.nativeEvent.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    void send();
  };

  const dragCarriesFiles = (event: DragEvent) => {
    const types = Array.from(event.dataTransfer?.types ?? []);
    return types.length === 0 || types.includes("Files") || types.includes("files");
  };

  const dictationButton = !dictation.available ? null : !dictation.ready ? (
    <IconButton
      label="Set up dictation"
      title="Set up dictation — download a model"
      onClick={props.onOpenDictationSettings}
    >
      <Mic size={16} aria-hidden="true" />
    </IconButton>
  ) : dictation.phase === "recording" ? (
    <IconButton label="Stop recording" className="composer__recording" onClick={() => void dictation.stop()}>
      <Square size={14} aria-hidden="true" />
    </IconButton>
  ) : dictation.phase === "transcribing" ? (
    <IconButton label="Transcribing…" disabled>
      <Mic size={16} aria-hidden="true" />
    </IconButton>
  ) : (
    <IconButton label="Start dictation" onClick={() => void dictation.start(chatKey)}>
      <Mic size={16} aria-hidden="true" />
    </IconButton>
  );

  return (
    <form
      className={dragDepth > 0 ? "composer composer--drag" : "composer"}
      onSubmit={onSubmit}
      onDragEnter={(event) => {
        if (!dragCarriesFiles(event)) return;
        event.preventDefault();
        setDragDepth((depth) => depth + 1);
      }}
      onDragOver={(event) => {
        if (dragCarriesFiles(event)) event.preventDefault();
      }}
      onDragLeave={() => setDragDepth((depth) => Math.max(0, depth - 1))}
      onDrop={(event) => {
        event.preventDefault();
        event.stopPropagation();
        setDragDepth(0);
        const files = Array.from(event.dataTransfer?.files ?? []);
        if (files.length > 0) addFiles(chatKey, files, Date.now());
      }}
    >
      {dragDepth > 0 ? <div className="composer__drop-hint">Drop files to attach them</div> : null}
      {attachments.length > 0 ? (
        <div className="composer__attachments">
          {attachments.map((item) => (
            <ComposerAttachmentChip key={item.id} item={item} onRetry={retryChip} onRemove={removeChip} />
          ))}
        </div>
      ) : null}
      {modeBlocksAttachments ? <p className="composer__notice">Attachments are available only in Chat mode.</p> : null}
      <textarea
        ref={textareaRef}
        aria-label="Ask Korvane"
        placeholder="Ask Korvane to search or summarize a document..."
        rows={4}
        value={draft}
        onChange={(event) => onDraftChange(chatKey, event.target.value)}
        onKeyDown={onKeyDown}
        onCompositionStart={() => (composingRef.current = true)}
        onCompositionEnd={() => (composingRef.current = false)}
      />
      {dictation.error ? (
        <p className="composer__mic-error" role="alert">
          {dictation.error}
        </p>
      ) : null}
      <div className="composer__toolbar">
        {accessToken ? (
          <IconButton label="Attach files" onClick={() => fileInputRef.current?.click()}>
            <Paperclip size={16} aria-hidden="true" />
          </IconButton>
        ) : null}
        <input
          ref={fileInputRef}
          type="file"
          multiple
          hidden
          data-testid="composer-file-input"
          accept={acceptedAttachmentExtensions.join(",")}
          onChange={(event) => {
            const files = Array.from(event.target.files ?? []);
            if (files.length > 0) addFiles(chatKey, files, Date.now());
          }}
        />
        {dictationButton}
        <span className="composer__spacer" />
        {isBusy ? (
          <IconButton label="Stop generation" variant="danger" onClick={props.onStop}>
            <Square size={14} aria-hidden="true" />
          </IconButton>
        ) : null}
        {!isBusy || draft.trim() !== "" ? (
          <IconButton label={isBusy ? "Send steering instruction" : "Send message"} type="submit" disabled={!canSend}>
            <ArrowUp size={16} aria-hidden="true" />
          </IconButton>
        ) : null}
      </div>
    </form>
  );
}

type ComposerAttachmentChipProps = {
  item: ComposerAttachment;
  onRetry: (item: ComposerAttachment) => void;
  onRemove: (item: ComposerAttachment) => void;
};

// An unchanged attachment keeps its entry, so its chip is not drawn again.
const ComposerAttachmentChip = memo(function ComposerAttachmentChip({
  item,
  onRetry,
  onRemove,
}: ComposerAttachmentChipProps) {
  return (
    <AttachmentChip
      filename={item.filename}
      status={item.status}
      error={item.error}
      onRetry={item.status === "failed" && isAcceptedAttachment(item.filename) ? () => onRetry(item) : undefined}
      onRemove={() => onRemove(item)}
    />
  );
});
