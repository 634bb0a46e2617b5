// The chat route: the greeting with the composer, or the message list with the composer at the bottom.
import { Folder } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type DragEvent } from "react";
import { useAppOutletContext } from "../shared/appOutletContext";
import type { DroppedFileBatch } from "../shared/composerTypes";
import type { ChatSource } from "../shared/chatTypes";
import { Composer } from "./composer/Composer";
import "./emailDrafts/EmailComposerSidebar.css";
import { greetingFor } from "./model/cardModels";
import { MessageList, type MessageActions } from "./MessageList";
import { useMessageFeedback } from "./useMessageFeedback";
import { startChatWarmUp } from "./warmUp";
import "./ChatPage.css";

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

  // The warm-up waits while an answer streams in.
  useEffect(() => startChatWarmUp(() => contextRef.current.isBusy), []);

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
