// The PDF drafts a chat or a Deep Research run generated: finalizing, regenerating and downloading them.
import { useMemo } from "react";
import { formatErrorMessage } from "../shared/errorMessage";
import type { GeneratedDocument } from "../shared/chatTypes";
import type { SubmitChatInput } from "./chatState";
import type { ChatStateAccess } from "./useChatState";

export function useGeneratedPdfDrafts(chat: ChatStateAccess, submitChat: (input: SubmitChatInput) => Promise<boolean>) {
  return useMemo(() => {
    const { services, session, commit, setAppError, applyConversation, threadKeyOf } = chat;

    const finalizeGeneratedPdfDraft = async (draft: GeneratedDocument) => {
      const token = session().accessToken();
      if (!token) {
        session().requireLogin("Log in before generating PDFs.");
        return;
      }
      session().setBusy(true);
      setAppError("");
      try {
        if (draft.scopeType === "chat") {
          await services().chatPdfFinalize(token, draft.scopeId);
          const conversation = await services().conversationGet(token, draft.scopeId);
          const key = threadKeyOf(draft.scopeId) ?? `conversation:${draft.scopeId}`;
          applyConversation(key, conversation);
        } else {
          const document = await services().agentRunPdfFinalize(token, draft.scopeId);
          commit((current) => ({
            ...current,
            threads: Object.fromEntries(
              Object.entries(current.threads).map(([key, thread]) => [
                key,
                {
                  ...thread,
                  messages: thread.messages.map((message) =>
                    message.id === draft.scopeId ? { ...message, generatedDocuments: [document] } : message,
                  ),
                },
              ]),
            ),
          }));
        }
      } catch (error) {
        setAppError(formatErrorMessage(error));
      } finally {
        session().setBusy(false);
      }
    };

    const regenerateGeneratedPdfDraft = async (draft: GeneratedDocument) => {
      if (draft.scopeType !== "chat") return;
      await submitChat({ prompt: "Regenerate the active PDF draft for this conversation.", attachments: [] });
    };

    const downloadGeneratedPdfDraft = async (draft: GeneratedDocument) => {
      const token = session().accessToken();
      const url = draft.currentPdf?.downloadUrl;
      if (!token || !url) {
        if (token) setAppError("Log in before downloading PDFs.");
        else session().requireLogin("Log in before downloading PDFs.");
        return;
      }
      setAppError("");
      try {
        await services().download(token, url, draft.currentPdf?.filename || `${draft.title || "document"}.pdf`);
      } catch (error) {
        setAppError(formatErrorMessage(error));
      }
    };

    return { finalizeGeneratedPdfDraft, regenerateGeneratedPdfDraft, downloadGeneratedPdfDraft };
  }, [chat, submitChat]);
}
