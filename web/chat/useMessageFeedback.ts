// The ratings given on this page, shown at once and taken back when the server refuses them.
import { useCallback, useState, type RefObject } from "react";
import type { ChatUiMessage, FeedbackRating } from "../shared/chatTypes";
import { messageFeedbackSet } from "../client/directRequests";

type FeedbackContext = { accessToken: string | null; activeChatConversationId: string | null };

export function useMessageFeedback(contextRef: RefObject<FeedbackContext>) {
  const [feedback, setFeedback] = useState<Record<string, FeedbackRating>>({});
  const rate = useCallback(
    (message: ChatUiMessage, rating: FeedbackRating) => {
      const { accessToken, activeChatConversationId } = contextRef.current;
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
    },
    [contextRef],
  );
  return { feedback, rate };
}
