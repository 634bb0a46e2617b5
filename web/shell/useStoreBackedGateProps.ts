// The gate's properties that the stores hold: a property the root leaves out is read from its store.
import { authFormStore, setLoginEmail, setLoginPassword, type AuthFormState } from "../auth";
import { chatProjectsStore, emailDraftsStore, type ChatProjectsState, type EmailDraftsState } from "../chat";
import { usePinnedApplications } from "../documents";
import { documentReaderStore, type DocumentReaderState } from "../knowledge";
import type { SessionState } from "../shared/session";
import { openSettings, shellStore, toggleTheme, type ShellState } from "../shared/shellStore";
import { useSession } from "../shared/useSession";
import { shallowEqual, useStore } from "../shared/useStore";
import type { AuthScreenProps, LayoutProps } from "./AppLayout";

export const storeBackedGateKeys = [
  "loginEmail",
  "loginError",
  "loginPassword",
  "onLoginEmailChange",
  "onLoginPasswordChange",
  "isBusy",
  "knowledgeEvent",
  "currentUserName",
  "currentUserRole",
  "documentReader",
  "chatProjects",
  "activeChatProjectTarget",
  "projectCreationRequestId",
  "sidebarApplications",
  "themeMode",
  "onToggleTheme",
  "onOpenSettings",
  "emailComposer",
] as const;

type StoreBackedKey = (typeof storeBackedGateKeys)[number];
export type StoreBackedGateProps = Pick<AuthScreenProps & LayoutProps, StoreBackedKey>;

const selectSession = ({ isBusy, knowledgeEvent, currentUser }: SessionState) => ({
  isBusy,
  knowledgeEvent,
  currentUser,
});
const selectLogin = ({ loginEmail, loginError, loginPassword }: AuthFormState) => ({
  loginEmail,
  loginError,
  loginPassword,
});
const selectProjects = ({ chatProjects, activeChatProjectTarget, projectCreationRequestId }: ChatProjectsState) => ({
  chatProjects,
  activeChatProjectTarget,
  projectCreationRequestId,
});

const wholeReader = (state: DocumentReaderState) => state;
const selectTheme = (state: ShellState) => state.themeMode;
const selectComposer = (state: EmailDraftsState) => state.composer;
const openAccountSettings = () => openSettings();

export function useStoreBackedGateProps(given: Partial<StoreBackedGateProps>): StoreBackedGateProps {
  const { isBusy, knowledgeEvent, currentUser } = useSession(selectSession, shallowEqual);
  const login = useStore(authFormStore, selectLogin, shallowEqual);
  const projects = useStore(chatProjectsStore, selectProjects, shallowEqual);
  const documentReader = useStore(documentReaderStore.reader, wholeReader);
  const { applications } = usePinnedApplications();
  const themeMode = useStore(shellStore, selectTheme);
  const emailComposer = useStore(emailDraftsStore, selectComposer);
  const stored: StoreBackedGateProps = {
    ...login,
    onLoginEmailChange: setLoginEmail,
    onLoginPasswordChange: setLoginPassword,
    isBusy,
    knowledgeEvent,
    currentUserName: currentUser?.full_name || currentUser?.email || "User",
    currentUserRole: currentUser?.role || "member",
    documentReader,
    ...projects,
    sidebarApplications: applications,
    themeMode,
    onToggleTheme: toggleTheme,
    onOpenSettings: openAccountSettings,
    emailComposer,
  };
  const chosen = { ...stored };
  for (const key of storeBackedGateKeys) {
    if (given[key] !== undefined) (chosen as Record<string, unknown>)[key] = given[key];
  }
  return chosen;
}
