// Workspace administration: users, invitations and the e-mail sending setup, for administrators only.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useNavigate, useOutletContext } from "react-router";
import type { AppOutletContext } from "../shared/appOutletContext";
import { useModalFocus } from "../shared/ModalFrame";
import { useStore } from "../shared/useStore";
import { AdminStore, type AdminState, type AdminTab } from "./adminStore";
import { isAdministrator } from "./accountRules";
import { EmailSetupPanel } from "./EmailSetupPanel";
import { noticeOf } from "./settingsRecords";
import { SettingsModalFrame } from "./SettingsModalFrame";
import { SettingsSidebar, type SettingsNavGroup } from "./SettingsSidebar";
import { useAppVersion } from "./useAppVersion";
import { UserManagementPanel } from "./UserManagementPanel";

const adminNavigation: SettingsNavGroup[] = [
  {
    label: "Admin",
    items: [
      { id: "users", label: "User Management", caption: "Users and invites" },
      { id: "email-setup", label: "Email Setup", caption: "Workspace mail" },
    ],
  },
];

export type AdminPageProps = { initialTab?: AdminTab; onClose?: () => void; outletContext?: AppOutletContext };

export function AdminPage({ initialTab = "users", onClose, outletContext }: AdminPageProps) {
  const routed = useOutletContext<AppOutletContext | undefined>();
  const context = outletContext ?? routed;
  if (!context) throw new Error("Admin settings requires app outlet context.");
  if (!isAdministrator(context.currentUser?.role)) return null;
  return <AdminTools initialTab={initialTab} onClose={onClose} context={context} />;
}

const wholeAdmin = (state: AdminState) => state;

function AdminTools({
  initialTab,
  onClose,
  context,
}: {
  initialTab: AdminTab;
  onClose?: () => void;
  context: AppOutletContext;
}) {
  const [store] = useState(() => new AdminStore(initialTab));
  const state = useStore(store.store, wholeAdmin);
  const version = useAppVersion();
  const { accessToken, currentUser, updateCurrentUser } = context;

  useEffect(() => () => store.close(), [store]);
  useEffect(() => store.selectTab(initialTab), [store, initialTab]);
  useEffect(
    () => store.setSession({ accessToken, currentUser, updateCurrentUser }),
    [store, accessToken, currentUser, updateCurrentUser],
  );
  useEffect(() => void store.loadForTab(), [store, accessToken, state.tab, currentUser?.role]);

  const notice = noticeOf(state.error, state.success);
  const content = (
    <div className="settings-layout">
      <SettingsSidebar
        groups={adminNavigation}
        activeTab={state.tab}
        onSelect={(tab) => store.selectTab(tab as AdminTab)}
        version={version}
      />
      <div className="settings-content">
        {state.tab === "users" ? (
          <UserManagementPanel state={state} store={store} currentUserId={currentUser?.id ?? null} notice={notice} />
        ) : (
          <EmailSetupPanel state={state} store={store} notice={notice} />
        )}
      </div>
    </div>
  );
  if (onClose) {
    return (
      <SettingsModalFrame
        ariaLabel="Admin settings"
        title="Workspace Controls"
        closeLabel="Close admin settings"
        onClose={onClose}
        dialogClassName="settings-dialog"
      >
        {content}
      </SettingsModalFrame>
    );
  }
  return <AdminPageSection>{content}</AdminPageSection>;
}

// The page of the route is drawn as a dialog over the window, so it keeps the keyboard as one: the focus
// inside, Tab round inside, and Escape or × back to the chat with the focus where it came from.
function AdminPageSection({ children }: { children: ReactNode }) {
  const navigate = useNavigate();
  const ref = useRef<HTMLElement>(null);
  const close = () => navigate("/chat");
  useModalFocus(ref, close);
  return (
    <section ref={ref} className="admin-page settings-modal settings-dialog" aria-label="Admin settings" tabIndex={-1}>
      <header className="settings-modal-header">
        <div className="settings-modal-titles">
          <h1>Workspace Controls</h1>
        </div>
        <button
          type="button"
          className="settings-modal-close"
          aria-label="Close admin settings"
          title="Close admin settings"
          onClick={close}
        >
          ×
        </button>
      </header>
      {children}
    </section>
  );
}
