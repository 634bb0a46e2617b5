// What the page root hands to every route page through the router's outlet context.
import type { FormEvent } from "react";
import { useOutletContext } from "react-router";
import type { CurrentUser } from "../auth/useAuthController";
import type { ChatMessage, ChatMode, ChatScrollBehavior } from "../chat/useChatController";
import type { KnowledgeEvent } from "../knowledge/knowledgeEvent";

export type AppOutletContext = {
  accessToken: string | null;
  allowedDomainsLabel: string;
  authReady: boolean;
  chatMode: ChatMode;
  chatScrollBehavior: ChatScrollBehavior;
  composerResetKey: number;
  composerChatKey: string;
  composerDraft: string;
  composerAttachments: unknown[];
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
  messages: ChatMessage[];
  openSource: (source: unknown) => void;
  openKorvanePath: (path: string) => void;
  openWikiTarget: (target: string, basePath?: string) => void;
  openSettings: (tab?: string) => void;
  finalizeGeneratedPdfDraft: (...args: unknown[]) => Promise<void>;
  regenerateGeneratedPdfDraft: (...args: unknown[]) => Promise<void>;
  downloadGeneratedPdfDraft: (...args: unknown[]) => Promise<void>;
  registerEmail: string;
  registerError: string;
  registerFullName: string;
  registerInviteKey: string;
  registerPassword: string;
  currentUserName: string;
  setChatMode: (mode: ChatMode) => void;
  setChatScrollBehavior: (behavior: ChatScrollBehavior) => void;
  setComposerDraft: (chatKey: string, draft: string) => void;
  setComposerAttachments: (chatKey: string, attachments: unknown[]) => void;
  setRegisterEmail: (value: string) => void;
  setRegisterFullName: (value: string) => void;
  setRegisterInviteKey: (value: string) => void;
  setRegisterPassword: (value: string) => void;
  updateCurrentUser: (user: CurrentUser | null) => void;
  stopChatGeneration: () => void;
  submitChat: (prompt: string, attachments: unknown[]) => Promise<boolean>;
  submitRegister: (event?: FormEvent) => void;
  openEmailComposer: (conversationId: string) => void;
};

export function useAppOutletContext(): AppOutletContext {
  return useOutletContext<AppOutletContext>();
}
