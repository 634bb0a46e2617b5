// What the page root hands to every route page through the router's outlet context.
import type { FormEvent } from "react";
import { useOutletContext } from "react-router";
import type { CurrentUser } from "../client/records";
import type {
  ChatMode,
  ChatScrollBehavior,
  ChatUiMessage,
  DraftUpdate,
  GeneratedDocument,
  SubmitChatInput,
} from "./chatTypes";
import type { ComposerAttachment, ComposerAttachmentsUpdate } from "./composerTypes";
import type { CitationSource, PathHint } from "./documentTargets";
import type { KnowledgeEvent } from "./knowledgeEvent";

export type AppOutletContext = {
  accessToken: string | null;
  allowedDomainsLabel: string;
  authReady: boolean;
  chatMode: ChatMode;
  chatScrollBehavior: ChatScrollBehavior;
  composerResetKey: number;
  composerChatKey: string;
  composerDraft: string;
  composerAttachments: ComposerAttachment[];
  currentUser: CurrentUser | null;
  error: string;
  hasMessages: boolean;
  activeChatConversationId: string | null;
  activeChatProjectName: string | null;
  // The active thread is streaming a reply.
  isBusy: boolean;
  // A page-wide operation (such as this registration) is running; the register page reads it.
  isRegisterBusy: boolean;
  isLoggedIn: boolean;
  knowledgeEvent: KnowledgeEvent | null;
  messages: ChatUiMessage[];
  openSource: (source: CitationSource) => void;
  openKorvanePath: (path: string, title?: string, hint?: PathHint) => void;
  openWikiTarget: (target: string, basePath?: string) => void;
  openSettings: (tab?: string) => void;
  finalizeGeneratedPdfDraft: (draft: GeneratedDocument) => Promise<void>;
  regenerateGeneratedPdfDraft: (draft: GeneratedDocument) => Promise<void>;
  downloadGeneratedPdfDraft: (draft: GeneratedDocument) => Promise<void>;
  registerEmail: string;
  registerError: string;
  registerFullName: string;
  registerInviteKey: string;
  registerPassword: string;
  currentUserName: string;
  setChatMode: (mode: ChatMode) => void;
  setChatScrollBehavior: (behavior: ChatScrollBehavior) => void;
  setComposerDraft: (chatKey: string, draft: DraftUpdate) => void;
  setComposerAttachments: (chatKey: string, attachments: ComposerAttachmentsUpdate) => void;
  setRegisterEmail: (value: string) => void;
  setRegisterFullName: (value: string) => void;
  setRegisterInviteKey: (value: string) => void;
  setRegisterPassword: (value: string) => void;
  updateCurrentUser: (user: CurrentUser | null) => void;
  stopChatGeneration: () => void;
  submitChat: (input: SubmitChatInput) => Promise<boolean>;
  submitRegister: (event?: FormEvent) => void;
  openEmailComposer: (conversationId: string) => void;
};

export function useAppOutletContext(): AppOutletContext {
  return useOutletContext<AppOutletContext>();
}
