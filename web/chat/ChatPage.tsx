// The chat route: the greeting with the composer, or the message list with the composer at the bottom.
import { elementScroll, useVirtualizer } from "@tanstack/react-virtual";
import { Folder } from "lucide-react";
import {
  createRef,
  memo,
  startTransition,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type DragEvent,
  type RefObject,
} from "react";
import { MessageMarkdown, warmUpMarkdownStep } from "../documents";
import { useAppOutletContext } from "../shared/appOutletContext";
import { drawOutOfSight } from "../shared/drawOutOfSight";
import { ActivityRows, SearchingCard, WorkingCard, WorkingLabel } from "./cards/ActivityCards";
import {
  AgentRunTimeline,
  AttachmentChip,
  FileChangesCard,
  GeneratedPdfCard,
  MessageActionBar,
  SourcesList,
} from "./cards/MessageCards";
import { useMessageFeedback } from "./useMessageFeedback";
import { useLiveMessages } from "./useLiveMessages";
import { Composer } from "./composer/Composer";
import { EmailDraftNotice } from "./emailDrafts/EmailDraftNotice";
import "./emailDrafts/EmailComposerSidebar.css";
import type { DroppedFileBatch } from "../shared/composerTypes";
import { displayActivities } from "./model/activityRows";
import { greetingFor } from "./model/cardModels";
import type { ChatScrollBehavior, ChatSource, ChatUiMessage, FeedbackRating } from "../shared/chatTypes";
import { isUuid } from "./model/values";
import "./ChatPage.css";

const bottomSlackPx = 24;
// The list's top padding and the gap between messages, as ChatPage.css sets them.
const listPaddingTopPx = 32;
const messageGapPx = 18;
// Messages drawn beyond each edge of the view, so that short scrolls and find-in-page meet drawn text.
const overscanMessages = 8;

// The element of a message; an answer keeps the one of the pending message it replaced.
function renderKeyOf(message: ChatUiMessage): string {
  return message.renderKey ?? message.id;
}

// A first guess of a message's height, until it is drawn and measured; kept per message, since the list asks
// for the guesses of all messages not yet drawn whenever it changes.
const estimates = new WeakMap<ChatUiMessage, number>();
const estimatedLinesAtMost = 200;
// The text's lines, counted up to the bound without splitting it: a long conversation guesses every message.
function lineCount(text: string): number {
  let lines = 1;
  for (let at = text.indexOf("\n"); at >= 0 && lines < estimatedLinesAtMost; at = text.indexOf("\n", at + 1))
    lines += 1;
  return lines;
}
function estimatedHeight(message: ChatUiMessage): number {
  let height = estimates.get(message);
  if (height === undefined) {
    const lines = lineCount(message.text) + message.text.length / 90;
    height = (message.role === "user" ? 44 : 24) + Math.min(lines, estimatedLinesAtMost) * 25;
    estimates.set(message, height);
  }
  return height;
}

function contentSignature(message: ChatUiMessage | undefined, count: number): string {
  if (!message) return String(count);
  return [
    count,
    message.id,
    message.role,
    message.state ?? "",
    message.text.length,
    message.statusNote ?? "",
    message.fileReadCount ?? 0,
    JSON.stringify(message.liveActivities ?? []),
    message.readActivities?.length ?? 0,
    message.agentEvents?.length ?? 0,
    message.fileChanges?.length ?? 0,
    message.generatedDocuments?.length ?? 0,
    message.sources?.length ?? 0,
  ].join("|");
}

// Runs the callback in the page's next idle period. WebKitGTK has no idle callback: there it runs in a task of its
// own after the next frame, so that a frame and the input that came meanwhile go between two. Returns its cancel.
function whenIdle(callback: () => void): () => void {
  if (typeof requestIdleCallback === "function") {
    const idle = requestIdleCallback(callback);
    return () => cancelIdleCallback(idle);
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(callback);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

export function ChatPage() {
  const context = useAppOutletContext();
  const { messages, isBusy, accessToken, activeChatConversationId, chatScrollBehavior } = context;
  const contextRef = useRef(context);
  useLayoutEffect(() => {
    contextRef.current = context;
  });
  const listRef = useRef<HTMLDivElement>(null);
  const [dragDepth, setDragDepth] = useState(0);
  const [batch, setBatch] = useState<DroppedFileBatch | null>(null);
  const [pageError, setPageError] = useState("");
  const { feedback, rate } = useMessageFeedback(contextRef);

  // Once the chat screen is shown, the answers' Markdown and then the message list are warmed while the page is
  // idle, so that the first conversation opened does not wait for them: a step at a time, each in an idle period of
  // its own, from the one after the frame that shows the screen, which does not wait for it. While an answer
  // streams in, the steps wait.
  useEffect(() => {
    let cancel = () => {};
    const later = (step: () => void) => {
      cancel = whenIdle(() => (contextRef.current.isBusy ? later(step) : step()));
    };
    const next = () => later(warmUpMarkdownStep() ? next : drawSampleListOnce);
    const frame = requestAnimationFrame(() => later(next));
    return () => {
      cancelAnimationFrame(frame);
      cancel();
    };
  }, []);

  // Opening a source or a link keeps the list where the user left it.
  const keepScroll = useCallback((open: () => void) => {
    const list = listRef.current;
    const top = list?.scrollTop ?? 0;
    open();
    const restore = () => {
      if (listRef.current) listRef.current.scrollTop = top;
    };
    restore();
    requestAnimationFrame(() => {
      restore();
      requestAnimationFrame(restore);
    });
  }, []);

  const openSource = useCallback(
    (source: ChatSource) => keepScroll(() => contextRef.current.openSource(source)),
    [keepScroll],
  );
  const openWiki = useCallback(
    (target: string) => keepScroll(() => contextRef.current.openWikiTarget(target)),
    [keepScroll],
  );
  const [actions] = useState<MessageActions>(() => ({ context: () => contextRef.current, keepScroll }));

  const dragCarriesFiles = (event: DragEvent) => {
    const types = Array.from(event.dataTransfer?.types ?? []);
    return types.includes("Files") || types.includes("files");
  };

  const consumeBatch = useCallback((id: number) => setBatch((current) => (current?.id === id ? null : current)), []);

  const composer = (
    <Composer
      accessToken={accessToken}
      chatKey={context.composerChatKey}
      chatMode={context.chatMode}
      composerResetKey={context.composerResetKey}
      droppedFileBatch={batch}
      draft={context.composerDraft}
      attachments={context.composerAttachments}
      isBusy={isBusy}
      onAttachmentsChange={context.setComposerAttachments}
      onDraftChange={context.setComposerDraft}
      onOpenDictationSettings={() => context.openSettings("speech")}
      onDroppedFileBatchConsumed={consumeBatch}
      onStop={context.stopChatGeneration}
      setChatMode={context.setChatMode}
      submitChat={context.submitChat}
    />
  );

  const errors = [context.error, pageError].filter(Boolean);
  const now = new Date();

  return (
    <div
      className={context.hasMessages ? "chat-body active-chat" : "chat-body"}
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
        if (!dragCarriesFiles(event)) return;
        event.preventDefault();
        setDragDepth(0);
        setPageError("");
        const files = Array.from(event.dataTransfer.files);
        if (files.length > 0) setBatch({ id: Date.now(), chatKey: context.composerChatKey, files });
      }}
    >
      {dragDepth > 0 ? <div className="chat-drop-overlay">Drop files to attach them to chat</div> : null}
      {errors.map((message) => (
        <p key={message} className="chat-error" role="alert">
          {message}
        </p>
      ))}
      {!context.hasMessages ? (
        <div className="chat-greeting-block">
          <p className="chat-date">
            {now.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" })}
          </p>
          <h1 className="chat-greeting">{`${greetingFor(now)}, ${context.currentUserName}`}</h1>
          {context.activeChatProjectName ? (
            <p className="chat-project">
              <Folder size={14} aria-hidden="true" /> {context.activeChatProjectName}
            </p>
          ) : null}
          {composer}
        </div>
      ) : (
        <>
          <MessageList
            key={context.composerChatKey}
            listRef={listRef}
            messages={messages}
            isBusy={isBusy}
            chatScrollBehavior={chatScrollBehavior}
            conversationId={activeChatConversationId}
            feedback={feedback}
            actions={actions}
            onRate={rate}
            onOpenSource={openSource}
            onOpenWiki={openWiki}
          />
          <div className="chat-composer-dock">{composer}</div>
        </>
      )}
    </div>
  );
}

// A question and its answer, as a conversation opened from the history holds them (ids such as the service's). Two
// and no more: a long sample has the engine compile the list's passes over every message for the sample's list, and
// the first conversation opened then throws that code away and runs them slower than without it.
const sampleListMessages: ChatUiMessage[] = [
  { id: "00000000-0000-4000-8000-000000000001", role: "user", text: "What changed?" },
  {
    id: "00000000-0000-4000-8000-000000000002",
    role: "assistant",
    text: "Two things changed:\n\n1. **one**\n2. *two*",
  },
];
const noActions: MessageActions = {
  context: () => {
    throw new Error("the sample list is never acted on");
  },
  keepScroll: (open) => open(),
};
const noFeedback: Record<string, FeedbackRating> = {};
const ignore = () => {};
let sampleListDrawn = false;

// The first conversation opened in a page also pays for the first runs of the list's own code (the virtualizer, the
// messages, the renders that measure and place them), while the engine compiles it. Drawing the list once, out of
// sight and taken away in the same task before anything is painted, takes that cost out of it; once in the page.
function drawSampleListOnce(): void {
  if (sampleListDrawn) return;
  sampleListDrawn = true;
  drawOutOfSight(
    <div className="chat-body active-chat">
      <MessageList
        listRef={createRef()}
        messages={sampleListMessages}
        isBusy={false}
        chatScrollBehavior="stream-in-view"
        conversationId="00000000-0000-4000-8000-000000000003"
        feedback={noFeedback}
        actions={noActions}
        onRate={ignore}
        onOpenSource={ignore}
        onOpenWiki={ignore}
      />
    </div>,
    { width: 760, height: 600 },
  );
}

type MessageListProps = {
  listRef: RefObject<HTMLDivElement | null>;
  messages: ChatUiMessage[];
  isBusy: boolean;
  chatScrollBehavior: ChatScrollBehavior;
  conversationId: string | null;
  feedback: Record<string, FeedbackRating>;
  actions: MessageActions;
  onRate: (message: ChatUiMessage, rating: FeedbackRating) => void;
  onOpenSource: (source: ChatSource) => void;
  onOpenWiki: (target: string) => void;
};

function latestUserIndexOf(messages: ChatUiMessage[]): number {
  for (let index = messages.length - 1; index >= 0; index -= 1) if (messages[index]!.role === "user") return index;
  return -1;
}

// The messages of one chat, drawn only near the view: a long conversation opens and scrolls at the cost of what
// is shown. Held at its bottom from the start, so that it opens at its last messages.
function MessageList({
  listRef,
  messages: shownMessages,
  isBusy,
  chatScrollBehavior,
  conversationId,
  feedback,
  actions,
  onRate,
  onOpenSource,
  onOpenWiki,
}: MessageListProps) {
  const messages = useLiveMessages(shownMessages);
  const heldAtBottomRef = useRef(true);
  // Where the list itself (this component or the virtualizer) last put its scroll position.
  const lastTopRef = useRef(0);
  // At the bottom the list holds there; above where it was last put, the user moved it and it lets go. Only a
  // move up counts: a scroll can be reported after more content has grown under the list, and that gap is the
  // list's to close. Called before the list moves itself, a move the browser has not reported yet is seen too.
  const noteUserMove = (list: HTMLElement) => {
    if (list.scrollHeight - list.scrollTop - list.clientHeight <= bottomSlackPx) heldAtBottomRef.current = true;
    else if (list.scrollTop < lastTopRef.current) heldAtBottomRef.current = false;
    lastTopRef.current = list.scrollTop;
  };
  const last = messages[messages.length - 1];
  const latestUserIndex = latestUserIndexOf(messages);
  const latestUser = latestUserIndex >= 0 ? messages[latestUserIndex] : undefined;
  const snapTail =
    chatScrollBehavior === "snap-to-top" &&
    ((isBusy && last?.role === "assistant") ||
      messages.some((message) => message.role === "assistant" && message.state !== undefined));

  // A new key function makes the virtualizer place every message again, so it changes only with the messages.
  const getItemKey = useCallback((index: number) => renderKeyOf(messages[index]!), [messages]);
  // The first frame draws only the messages in view; those around it follow once it is painted, so that opening a
  // conversation does not wait for messages nobody sees yet.
  const [overscan, setOverscan] = useState(0);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => startTransition(() => setOverscan(overscanMessages)));
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);

  // The list reads the virtualizer afresh on every render; nothing memoizes what it returns.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: messages.length,
    getScrollElement: () => listRef.current,
    estimateSize: (index) => estimatedHeight(messages[index]!),
    getItemKey,
    gap: messageGapPx,
    scrollMargin: listPaddingTopPx,
    overscan,
    initialOffset: () => (chatScrollBehavior === "stream-in-view" ? Number.MAX_SAFE_INTEGER : 0),
    // The virtualizer's own moves are the list's: they are not taken for the user's.
    scrollToFn: (offset, options, instance) => {
      const list = listRef.current;
      if (list) noteUserMove(list);
      elementScroll(offset, options, instance);
      if (list) lastTopRef.current = list.scrollTop;
    },
  });
  const items = virtualizer.getVirtualItems();
  const totalSize = virtualizer.getTotalSize();

  const onScroll = () => {
    if (listRef.current) noteUserMove(listRef.current);
  };

  // Measured heights change the list's height too: a list held at its bottom stays there.
  const signature = contentSignature(last, messages.length);
  const signatureRef = useRef("");
  useLayoutEffect(() => {
    if (chatScrollBehavior !== "stream-in-view" || !heldAtBottomRef.current) return;
    // The next frame's call asks again: the user may have scrolled away before it came.
    const toBottom = () => {
      const list = listRef.current;
      if (!list) return;
      noteUserMove(list);
      if (!heldAtBottomRef.current) return;
      list.scrollTop = list.scrollHeight;
      lastTopRef.current = list.scrollTop;
    };
    // While an answer streams, its items grow with it (the list's height is their least), so a new measure
    // alone leaves the list at its bottom: it is checked on the next frame, without laying the list out again.
    const measuredOnly = signatureRef.current === signature;
    signatureRef.current = signature;
    if (!(measuredOnly && isBusy)) toBottom();
    const frame = requestAnimationFrame(toBottom);
    return () => cancelAnimationFrame(frame);
  }, [signature, chatScrollBehavior, totalSize, listRef, isBusy]);

  const snapKey = `${latestUser?.id ?? ""}|${messages.length}|${last?.role ?? ""}|${last?.state ?? ""}`;
  useLayoutEffect(() => {
    if (chatScrollBehavior !== "snap-to-top" || latestUserIndex < 0) return;
    const snap = () => {
      const list = listRef.current;
      if (!list) return;
      const target = list.querySelector<HTMLElement>("[data-latest-user]");
      // Not drawn yet: brought into the view, then placed exactly once drawn.
      if (!target) virtualizer.scrollToIndex(latestUserIndex, { align: "start" });
      else list.scrollTop += target.getBoundingClientRect().top - list.getBoundingClientRect().top;
      onScroll();
    };
    snap();
    const frame = requestAnimationFrame(snap);
    return () => cancelAnimationFrame(frame);
    // The snap follows the message changes it names, not every redraw.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [snapKey, chatScrollBehavior]);

  const offset = (items[0]?.start ?? listPaddingTopPx) - listPaddingTopPx;
  return (
    <div
      className={snapTail ? "message-list message-list--snap-tail" : "message-list"}
      ref={listRef}
      onScroll={onScroll}
    >
      <div className="message-list__items" style={{ minHeight: totalSize, paddingTop: offset }}>
        <div className="message-list__window">
          {items.map((item) => {
            const message = messages[item.index]!;
            return (
              <ChatMessageArticle
                key={item.key}
                index={item.index}
                measure={virtualizer.measureElement}
                actions={actions}
                conversationId={conversationId}
                message={message}
                isLatestUser={item.index === latestUserIndex}
                isLive={isBusy && item.index === messages.length - 1 && message.role === "assistant"}
                isSnapTail={snapTail && item.index === messages.length - 1}
                rating={message.id in feedback ? feedback[message.id] : message.feedback}
                showActions={message.role === "assistant" && isUuid(message.id) && Boolean(conversationId)}
                onRate={onRate}
                onOpenSource={onOpenSource}
                onOpenWiki={onOpenWiki}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}

type MessageActions = {
  keepScroll: (open: () => void) => void;
  // Read when acted on, so that a drawn message need not be drawn again when the context changes.
  context: () => ReturnType<typeof useAppOutletContext>;
};

// Drawn again only when its own props change: an answer's Markdown is not rendered on every list change.
const ChatMessageArticle = memo(function ChatMessageArticle({
  index,
  measure,
  conversationId,
  message,
  isLatestUser,
  isLive,
  isSnapTail,
  rating,
  showActions,
  onRate,
  onOpenSource,
  onOpenWiki,
  actions,
}: {
  index: number;
  measure: (element: HTMLElement | null) => void;
  conversationId: string | null;
  message: ChatUiMessage;
  isLatestUser: boolean;
  isLive: boolean;
  isSnapTail: boolean;
  rating: FeedbackRating | undefined;
  showActions: boolean;
  onRate: (message: ChatUiMessage, rating: FeedbackRating) => void;
  onOpenSource: (source: ChatSource) => void;
  onOpenWiki: (target: string) => void;
  actions: MessageActions;
}) {
  const { context, keepScroll } = actions;
  const markdown = (
    <MessageMarkdown
      text={message.text}
      citations={message.sources ?? []}
      onCitationClick={(_number, source) => onOpenSource(source as ChatSource)}
      onWikiLinkClick={onOpenWiki}
    />
  );
  let body;
  if (message.state === "searching") body = <SearchingCard scene={message.scene ?? "portfolio"} />;
  else if (message.state === "working") body = <WorkingCard message={message} />;
  else if (message.role === "assistant") {
    // One element tree for the live and the finished answer, so that its Markdown stays when the answer ends; and
    // one layout for both, so that a long answer is not laid out afresh then.
    const activities = isLive ? displayActivities(message) : null;
    body = (
      <div className={isLive ? "answer-block live-block" : "answer-block"}>
        {activities ? <WorkingLabel activities={activities} /> : null}
        {markdown}
        {activities ? <ActivityRows activities={activities} /> : null}
        {/* A finished answer keeps its note, such as the one of an answer cut off and recovered. */}
        {!activities && message.statusNote ? <p className="answer-note">{message.statusNote}</p> : null}
      </div>
    );
  } else if (message.role === "system") body = <p className="system-notice">{message.text}</p>;
  else {
    body = (
      <>
        <p className="user-text">{message.text}</p>
        {message.attachments && message.attachments.length > 0 ? (
          <div className="message-attachments">
            {message.attachments.map((ref) => (
              <AttachmentChip
                key={ref.kind === "file_asset" ? ref.file_id : ref.document_id}
                filename={ref.filename ?? "Attachment"}
                status="ready"
              />
            ))}
          </div>
        ) : null}
      </>
    );
  }
  return (
    <article
      ref={measure}
      data-index={index}
      className={`chat-message chat-message--${message.role}${isSnapTail ? " chat-message--snap-tail" : ""}`}
      data-role={message.role}
      data-latest-user={isLatestUser ? "true" : undefined}
    >
      {body}
      {message.agentEvents && message.agentEvents.length > 0 ? <AgentRunTimeline events={message.agentEvents} /> : null}
      {(message.generatedDocuments ?? []).map((document) => (
        <GeneratedPdfCard
          key={document.id}
          document={document}
          onFinalize={(draft) => void context().finalizeGeneratedPdfDraft(draft)}
          onRegenerate={(draft) => void context().regenerateGeneratedPdfDraft(draft)}
          onDownload={(draft) => void context().downloadGeneratedPdfDraft(draft)}
        />
      ))}
      {message.fileChanges && message.fileChanges.length > 0 ? (
        <FileChangesCard
          changes={message.fileChanges}
          onOpen={(group) => keepScroll(() => context().openKorvanePath(group.path || group.filename))}
        />
      ) : null}
      {message.role === "assistant" && conversationId ? (
        <EmailDraftNotice
          activities={message.liveActivities}
          onOpen={() => context().openEmailComposer(conversationId)}
        />
      ) : null}
      {message.sources && message.sources.length > 0 && message.state === undefined ? (
        <SourcesList sources={message.sources} onOpen={onOpenSource} />
      ) : null}
      {showActions ? (
        <MessageActionBar text={message.text} rating={rating} onRate={(value) => onRate(message, value)} />
      ) : null}
    </article>
  );
});
