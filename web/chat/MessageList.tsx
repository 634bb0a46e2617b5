// The message list of a chat: only the messages near the view are drawn, held at its bottom from the start.
import { elementScroll, useVirtualizer } from "@tanstack/react-virtual";
import {
  memo,
  startTransition,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type RefObject,
} from "react";
import { MessageMarkdown } from "../documents";
import { useAppOutletContext } from "../shared/appOutletContext";
import { ActivityRows, SearchingCard, WorkingCard, WorkingLabel } from "./cards/ActivityCards";
import {
  AgentRunTimeline,
  AttachmentChip,
  FileChangesCard,
  GeneratedPdfCard,
  MessageActionBar,
  SourcesList,
} from "./cards/MessageCards";
import { useLiveMessages } from "./useLiveMessages";
import { EmailDraftNotice } from "./emailDrafts/EmailDraftNotice";
import { displayActivities } from "./model/activityRows";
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

export type MessageListProps = {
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
export function MessageList({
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

export type MessageActions = {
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
