import { useCallback, useEffect, useEffectEvent, type PointerEvent as ReactPointerEvent } from "react";
import { useLocation, useNavigate } from "react-router";
import { LoginModal } from "../auth";
import { formatErrorMessage } from "../shared/errorMessage";
import { useAuthController, useLiveChannels } from "../auth";
import { LiveChatStore, openChatConnectionMonitor, useChatController, type ChatActivity } from "../chat";
import { useChatProjects } from "../chat";
import { useEmailDrafts } from "../chat";
import { usePinnedApplications, usePinnedApplicationsInstance } from "../documents";
import { isWebAddress, openKnowledgeEventSocket, useDocumentReader, useDownloadFailures } from "../knowledge";
import { AppOverlays } from "../settings";
import { AppBanners } from "./AppBanners";
import type { AppOutletContext } from "../shared/appOutletContext";
import { setAppError, type SessionState } from "../shared/session";
import { AuthGate } from "./AuthGate";
import { subscribeUpdateState } from "./autoUpdate";
import {
  dismissOpenFailure,
  noteSignedOut,
  openSettings,
  setUpdateState,
  shellStore,
  showOpenFailure,
  type ShellState,
} from "../shared/shellStore";
import { applyThemeMode, storeThemePreference } from "../shared/theme";
import { useStore } from "../shared/useStore";
import { useSession } from "../shared/useSession";
import { useServerEditing } from "../shared/useSessionSignal";
import { startWindowDrag } from "../shared/windowDrag";
import { applyWindowSizeMode } from "./windowSizeMode";
import { useOpenFailures } from "./bridge/useOpenFailures";

export { restartFailedMessage } from "./autoUpdate";

const liveChannelOpeners = { openChatConnectionMonitor, openKnowledgeEventSocket };

const selectBusy = (state: SessionState) => state.isBusy;
const selectAppError = (state: SessionState) => state.appError;
const selectActiveChatKey = (state: SessionState) => state.activeChatKey;
const selectTheme = (state: ShellState) => state.themeMode;

export function AppRoot() {
  const location = useLocation();
  const navigate = useNavigate();
  const isRegisterRoute = location.pathname === "/register";
  const isSettingsRoute = location.pathname === "/settings";

  const isBusy = useSession(selectBusy);
  const appError = useSession(selectAppError);
  const activeChatKey = useSession(selectActiveChatKey);
  const themeMode = useStore(shellStore, selectTheme);

  // The busy flag, the page error, the session end and the sign-in request are the shared session's.
  const auth = useAuthController({
    navigate,
    locationSearch: location.search,
    isRegisterRoute,
  });
  useLiveChannels(liveChannelOpeners);
  const reader = useDocumentReader();
  useDownloadFailures(setAppError);
  useOpenFailures(showOpenFailure);
  const pinned = usePinnedApplications();
  usePinnedApplicationsInstance();
  const projects = useChatProjects({ resetDocumentReader: reader.resetDocumentReader, navigateHome: navigate });
  const emailDrafts = useEmailDrafts();
  const { refreshForIncomingDraft } = emailDrafts;
  const knownDrafts = emailDrafts.state.drafts.length;
  const onActivity = useCallback(
    (activity: ChatActivity, conversationId: string) => {
      if ((activity.tool === "composeGmail" || activity.tool === "composeOutlook") && conversationId) {
        void refreshForIncomingDraft(conversationId, knownDrafts);
      }
    },
    [refreshForIncomingDraft, knownDrafts],
  );
  const chat = useChatController({
    navigateHome: navigate,
    updateStoredDocumentReader: reader.updateStoredDocumentReader,
    deleteStoredDocumentReader: reader.deleteStoredDocumentReader,
    switchDocumentReaderToChat: reader.switchDocumentReaderToChat,
    onActivity,
  });

  useServerEditing(() => {
    reader.resetDocumentReader();
    navigate("/", { replace: true });
  });
  const refreshForToken = useEffectEvent((token: string) => {
    void projects.refreshChatProjects(token);
    void chat.refreshChatConversations(token);
  });

  useEffect(() => subscribeUpdateState(setUpdateState), []);

  // A failed open concerns the screen it came from: moving to another one, or to another conversation on
  // the same screen, puts it away.
  useEffect(() => dismissOpenFailure(), [location.pathname, activeChatKey]);

  useEffect(() => {
    applyThemeMode(themeMode);
    storeThemePreference(themeMode);
  }, [themeMode]);

  const { authReady, configuredBaseUrl, isLoggedIn, accessToken } = auth;
  useEffect(() => {
    // While the sign-in check runs the window stays in the signed-in mode.
    const signedOut = authReady && (!configuredBaseUrl || !isLoggedIn);
    const leavingSignedIn = noteSignedOut(signedOut);
    let cancelled = false;
    void applyWindowSizeMode(signedOut, leavingSignedIn, () => cancelled);
    return () => {
      cancelled = true;
    };
  }, [authReady, configuredBaseUrl, isLoggedIn]);

  useEffect(() => {
    if (accessToken) refreshForToken(accessToken);
  }, [accessToken]);

  const onWindowDrag = useCallback((event: ReactPointerEvent) => {
    startWindowDrag(event).catch((error: unknown) =>
      console.warn("[korvane:shell] unable to start window drag", error),
    );
  }, []);

  const onDeleteChatProject = async (projectId: string) => {
    try {
      await projects.deleteChatProjectOnly(projectId);
    } catch (error) {
      setAppError(formatErrorMessage(error));
      return;
    }
    chat.handleProjectDeleted(projectId);
  };

  const target = projects.activeChatProjectTarget;
  const activeChatProjectName =
    target && target !== "unfiled"
      ? (projects.chatProjects.find((project) => project.id === target)?.name ?? null)
      : null;
  const connectionStatus = chat.chatConnectionStatus ?? auth.appConnectionStatus;

  // A document the user asks for takes the right pane: the e-mail panel gives way, its edits kept.
  const closeComposer = emailDrafts.reset;
  const openInReader: Pick<AppOutletContext, "openSource" | "openKorvanePath" | "openWikiTarget"> = {
    openSource: (source) => {
      if (!source.url) closeComposer();
      return reader.openSource(source);
    },
    openKorvanePath: (path, title, hint) => {
      closeComposer();
      return reader.openKorvanePath(path, title, hint);
    },
    openWikiTarget: (wikiTarget, basePath) => {
      if (!isWebAddress(wikiTarget.trim())) closeComposer();
      return reader.openWikiTarget(wikiTarget, basePath);
    },
  };

  const outletContext: AppOutletContext = {
    accessToken: auth.accessToken,
    allowedDomainsLabel: auth.allowedDomainsLabel,
    authReady: auth.authReady,
    chatMode: chat.chatMode,
    chatScrollBehavior: chat.chatScrollBehavior,
    composerResetKey: chat.composerResetKey,
    composerChatKey: chat.composerChatKey,
    composerDraft: chat.composerDraft,
    composerAttachments: chat.composerAttachments,
    currentUser: auth.currentUser,
    error: chat.activeChatError || appError,
    hasMessages: chat.hasMessages,
    activeChatConversationId: chat.chatConversationId,
    activeChatProjectName,
    isBusy: chat.activeChatBusy,
    isRegisterBusy: isBusy,
    isLoggedIn: auth.isLoggedIn,
    knowledgeEvent: auth.knowledgeEvent,
    messages: chat.messages,
    ...openInReader,
    openSettings,
    finalizeGeneratedPdfDraft: chat.finalizeGeneratedPdfDraft,
    regenerateGeneratedPdfDraft: chat.regenerateGeneratedPdfDraft,
    downloadGeneratedPdfDraft: chat.downloadGeneratedPdfDraft,
    registerEmail: auth.registerEmail,
    registerError: auth.registerError,
    registerFullName: auth.registerFullName,
    registerInviteKey: auth.registerInviteKey,
    registerPassword: auth.registerPassword,
    currentUserName: auth.currentUserName,
    setChatMode: chat.setChatMode,
    setChatScrollBehavior: chat.setChatScrollBehavior,
    setComposerDraft: chat.setComposerDraft,
    setComposerAttachments: chat.setComposerAttachments,
    setRegisterEmail: auth.setRegisterEmail,
    setRegisterFullName: auth.setRegisterFullName,
    setRegisterInviteKey: auth.setRegisterInviteKey,
    setRegisterPassword: auth.setRegisterPassword,
    updateCurrentUser: auth.setCurrentUser,
    stopChatGeneration: chat.stopChatGeneration,
    submitChat: chat.submitChat,
    submitRegister: auth.submitRegister,
    openEmailComposer: emailDrafts.openForConversation,
  };

  // Signed out, the login dialog shows over the sign-in screen (a protected route sends the user there).
  const signedOutOverlay = auth.showLoginModal ? (
    <LoginModal
      authConfigReady={auth.authConfigReady}
      onClose={auth.closeLoginModal}
      onOpenRegister={auth.openRegisterPage}
      onSubmit={auth.submitLogin}
    />
  ) : null;

  // The connection banner belongs where the connection monitor runs: in the signed-in layout.
  const banners = <AppBanners connectionStatus={connectionStatus} />;
  const signedInChildren = (
    <>
      {banners}
      <AppOverlays
        authConfigReady={auth.authConfigReady}
        closeLoginModal={auth.closeLoginModal}
        showLoginModal={auth.showLoginModal}
        onOpenRegister={auth.openRegisterPage}
        onSubmitLogin={auth.submitLogin}
        isSettingsRoute={isSettingsRoute}
        navigateHome={() => navigate("/")}
        outletContext={outletContext}
      />
    </>
  );

  return (
    <LiveChatStore value={chat.chatStore}>
      <AuthGate
        authConfigReady={auth.authConfigReady}
        authReady={auth.authReady}
        authScreenStep={auth.authScreenStep}
        configuredBaseUrl={auth.configuredBaseUrl}
        health={auth.health}
        isLoggedIn={auth.isLoggedIn}
        korvaneUrlError={auth.korvaneUrlError}
        korvaneUrlInput={auth.korvaneUrlInput}
        onEditKorvaneUrl={auth.editKorvaneUrl}
        onLogout={auth.logout}
        onOpenRegister={auth.openRegisterPage}
        onSubmitLogin={auth.submitLogin}
        onSubmitKorvaneUrl={auth.submitKorvaneUrl}
        onUrlChange={auth.setKorvaneUrlInput}
        activeChatConversationId={chat.activeSidebarConversationId}
        chatConversations={chat.visibleChatConversations}
        conversationIdToKey={chat.conversationIdToKey}
        conversationSidebarStatuses={chat.conversationSidebarStatuses}
        isLoadingChatHistory={chat.isLoadingChatHistory}
        onDeleteChatConversation={chat.handleDeleteChatConversation}
        onMoveChatConversation={chat.handleMoveChatConversation}
        onNewChat={chat.startNewChat}
        onOpenChatConversation={chat.openChatConversation}
        onRenameChatConversation={chat.handleRenameChatConversation}
        onCreateChatProject={projects.handleCreateChatProject}
        onRenameChatProject={projects.handleRenameChatProject}
        onSelectChatProjectTarget={projects.selectChatProjectTarget}
        onStartChatProjectCreate={projects.handleStartChatProjectCreate}
        onOpenDocument={reader.openDocumentPath}
        onOpenWikiTarget={reader.openWikiTarget}
        onCloseDocumentReader={reader.resetDocumentReader}
        onDocumentRemoteUpdate={(content, revision) => {
          const path = reader.documentReader.path;
          if (path) reader.updateOpenDocumentContent(path, content, revision);
        }}
        onRemoveSidebarApplication={pinned.unpinApplication}
        onCloseEmailComposer={emailDrafts.reset}
        onEmailComposerNext={emailDrafts.next}
        onEmailComposerPrev={emailDrafts.prev}
        onEmailComposerEditField={emailDrafts.editField}
        onEmailComposerSend={(draftId) => void emailDrafts.send(draftId)}
        onEmailComposerDiscard={(draftId) => void emailDrafts.discard(draftId)}
        isRegisterRoute={isRegisterRoute}
        outletContext={outletContext}
        onOpenUserManagement={() => navigate("/admin")}
        onDeleteChatProject={onDeleteChatProject}
        onWindowDrag={onWindowDrag}
        banners={banners}
        signedInChildren={signedInChildren}
        signedOutOverlay={signedOutOverlay}
      />
    </LiveChatStore>
  );
}
