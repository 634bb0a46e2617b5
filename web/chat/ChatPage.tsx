// The chat route: the greeting with the composer, or the message list with the composer at the bottom.
import { Folder } from "lucide-react";
import { useCallback, useLayoutEffect, useRef, useState, type DragEvent } from "react";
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
import { messageFeedbackSet } from "./chatPageServices";
import { Composer } from "./composer/Composer";
import { EmailDraftNotice } from "./emailDrafts/EmailDraftNotice";
import "./emailDrafts/EmailComposerSidebar.css";
import type { DroppedFileBatch } from "../shared/composerTypes";
import { displayActivities } from "./model/activityRows";
import { greetingFor } from "./model/cardModels";
import type { ChatSource, ChatUiMessage, FeedbackRating } from "../shared/chatTypes";
import { isUuid } from "./model/values";
import "./ChatPage.css";

const bottomSlackPx = 24;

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

export function ChatPage() {
  const context = useAppOutletContext();
  const { messages, isBusy, accessToken, activeChatConversationId, chatScrollBehavior } = context;
  const listRef = useRef<HTMLDivElement>(null);
  const heldAtBottomRef = useRef(true);
  const [dragDepth, setDragDepth] = useState(0);
  const [batch, setBatch] = useState<DroppedFileBatch | null>(null);
  const [pageError, setPageError] = useState("");
  const [feedback, setFeedback] = useState<Record<string, FeedbackRating>>({});

  const last = messages[messages.length - 1];
  const latestUserIndex = messages.map((message) => message.role).lastIndexOf("user");
  const latestUser = latestUserIndex >= 0 ? messages[latestUserIndex] : undefined;
  const snapTail =
    chatScrollBehavior === "snap-to-top" &&
    ((isBusy && last?.role === "assistant") ||
      messages.some((message) => message.role === "assistant" && message.state !== undefined));

  const onScroll = () => {
    const list = listRef.current;
    if (!list) return;
    heldAtBottomRef.current = list.scrollHeight - list.scrollTop - list.clientHeight <= bottomSlackPx;
  };

  const signature = contentSignature(last, messages.length);
  useLayoutEffect(() => {
    if (chatScrollBehavior !== "stream-in-view" || !heldAtBottomRef.current) return;
    const toBottom = () => {
      const list = listRef.current;
      if (list) list.scrollTop = list.scrollHeight;
    };
    toBottom();
    const frame = requestAnimationFrame(toBottom);
    return () => cancelAnimationFrame(frame);
  }, [signature, chatScrollBehavior]);

  const snapKey = `${latestUser?.id ?? ""}|${messages.length}|${last?.role ?? ""}|${last?.state ?? ""}`;
  useLayoutEffect(() => {
    if (chatScrollBehavior !== "snap-to-top") return;
    const snap = () => {
      const list = listRef.current;
      const target = list?.querySelector<HTMLElement>("[data-latest-user]");
      if (!list || !target) return;
      list.scrollTop = target.offsetTop - list.offsetTop;
      onScroll();
    };
    snap();
    const frame = requestAnimationFrame(snap);
    return () => cancelAnimationFrame(frame);
  }, [snapKey, chatScrollBehavior]);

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

  const rate = (message: ChatUiMessage, rating: FeedbackRating) => {
    if (!accessToken || !activeChatConversationId) return;
    setFeedback((current) => ({ ...current, [message.id]: rating }));
    messageFeedbackSet(accessToken, activeChatConversationId, message.id, rating).catch((error: unknown) => {
      console.warn("[korvane:chat] unable to record feedback", error);
      setFeedback((current) => {
        const next = { ...current };
        delete next[message.id];
        return next;
      });
    });
  };

  const openSource = (source: ChatSource) => keepScroll(() => context.openSource(source));
  const openWiki = (target: string) => keepScroll(() => context.openWikiTarget(target));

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

  const actions: MessageActions = { context, keepScroll };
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
          <div
            className={snapTail ? "message-list message-list--snap-tail" : "message-list"}
            ref={listRef}
            onScroll={onScroll}
          >
            {messages.map((message, index) => (
              <ChatMessageArticle
                key={message.id}
                actions={actions}
                message={message}
                isLatestUser={index === latestUserIndex}
                isLive={isBusy && index === messages.length - 1 && message.role === "assistant"}
                isSnapTail={snapTail && index === messages.length - 1}
                rating={message.id in feedback ? feedback[message.id] : message.feedback}
                showActions={message.role === "assistant" && isUuid(message.id) && Boolean(activeChatConversationId)}
                onRate={(rating: FeedbackRating) => rate(message, rating)}
                onOpenSource={openSource}
                onOpenWiki={openWiki}
              />
            ))}
          </div>
          <div className="chat-composer-dock">{composer}</div>
        </>
      )}
    </div>
  );
}

type MessageActions = {
  keepScroll: (open: () => void) => void;
  context: ReturnType<typeof useAppOutletContext>;
};

function ChatMessageArticle({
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
  message: ChatUiMessage;
  isLatestUser: boolean;
  isLive: boolean;
  isSnapTail: boolean;
  rating: FeedbackRating | undefined;
  showActions: boolean;
  onRate: (rating: FeedbackRating) => void;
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
  else if (isLive) {
    const activities = displayActivities(message);
    body = (
      <div className="live-block">
        <WorkingLabel activities={activities} />
        {markdown}
        <ActivityRows activities={activities} />
      </div>
    );
  } else if (message.role === "assistant") body = markdown;
  else if (message.role === "system") body = <p className="system-notice">{message.text}</p>;
  else {
    body = (
      <>
        <p className="user-text">{message.text}</p>
        {message.attachments && message.attachments.length > 0 ? (
          <div className="message-attachments">
            {message.attachments.map((ref, index) => (
              <AttachmentChip
                key={`${ref.file_id ?? ref.document_id ?? index}`}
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
          onFinalize={(draft) => void context.finalizeGeneratedPdfDraft(draft)}
          onRegenerate={(draft) => void context.regenerateGeneratedPdfDraft(draft)}
          onDownload={(draft) => void context.downloadGeneratedPdfDraft(draft)}
        />
      ))}
      {message.fileChanges && message.fileChanges.length > 0 ? (
        <FileChangesCard
          changes={message.fileChanges}
          onOpen={(group) => keepScroll(() => context.openKorvanePath(group.path || group.filename))}
        />
      ) : null}
      {message.role === "assistant" && context.activeChatConversationId ? (
        <EmailDraftNotice
          activities={message.liveActivities}
          onOpen={() => context.openEmailComposer(context.activeChatConversationId!)}
        />
      ) : null}
      {message.sources && message.sources.length > 0 && message.state === undefined ? (
        <SourcesList sources={message.sources} onOpen={onOpenSource} />
      ) : null}
      {showActions ? <MessageActionBar text={message.text} rating={rating} onRate={onRate} /> : null}
    </article>
  );
}
