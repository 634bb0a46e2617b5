// The settings dialog: navigation, the shared state of every tab (its store), and the tab panels.
import { useNavigate, useOutletContext } from "react-router";
import type { AppOutletContext } from "../shared/appOutletContext";
import { DictationSettingsPanel } from "../dictation";
import { AccountPanel } from "./AccountPanel";
import { ChatSettingsPanel } from "./ChatSettingsPanel";
import { GithubTokenDialog } from "./GithubTokenDialog";
import { ManagedAppsPanel } from "./ManagedAppsPanel";
import { McpServersPanel } from "./McpServersPanel";
import { PersonalConnectionsPanel } from "./PersonalConnectionsPanel";
import { noticeOf } from "./settingsRecords";
import { SettingsModalFrame } from "./SettingsModalFrame";
import { SettingsNotice } from "./SettingsNotice";
import { SettingsSidebar, type SettingsNavGroup } from "./SettingsSidebar";
import { changePassword, editAccount, saveAccount } from "./accountStore";
import { connectGoogle, connectOutlook, disconnectProvider, selectPersonalTab } from "./connectionStore";
import {
  closeGithubDialog,
  connectApp,
  disconnectApp,
  editGithubToken,
  reconnectApp,
  saveGithubToken,
} from "./managedAppsStore";
import {
  authenticateMcp,
  cancelMcpForm,
  editMcp,
  openAddMcp,
  removeMcp,
  saveMcp,
  toggleMcp,
  updateMcpForm,
} from "./mcpStore";
import { selectAppsTab, selectTab, type SettingsTab } from "./settingsFrame";
import { SlackWorkspacePanel } from "./SlackWorkspacePanel";
import { editWorkspace, saveSlack } from "./workspaceStore";
import { useSettingsDialog } from "./useSettingsDialog";

export const settingsNavigation: SettingsNavGroup[] = [
  {
    label: "Account",
    items: [
      { id: "account", label: "Account", caption: "Profile" },
      { id: "connection", label: "Connections", caption: "Personal apps" },
      { id: "apps", label: "Apps", caption: "Custom and MCPs" },
    ],
  },
  { label: "Workspace", items: [{ id: "workspace", label: "Workspace", caption: "Slack" }] },
  {
    label: "Chat",
    items: [
      { id: "chat", label: "Chat", caption: "Scroll behavior" },
      { id: "speech", label: "Dictation", caption: "Speech-to-text" },
    ],
  },
];

const tabIds = new Set(settingsNavigation.flatMap((group) => group.items.map((item) => item.id)));
const asTab = (tab: string | undefined): SettingsTab => (tab && tabIds.has(tab) ? (tab as SettingsTab) : "account");

export type SettingsModalProps = {
  initialTab?: string;
  onClose?: () => void;
  outletContext?: AppOutletContext;
};

export function SettingsModal({ initialTab = "account", onClose, outletContext }: SettingsModalProps) {
  const routed = useOutletContext<AppOutletContext | undefined>();
  const context = outletContext ?? routed;
  if (!context) throw new Error("Settings requires app outlet context.");
  return <SettingsDialog initialTab={initialTab} onClose={onClose} context={context} />;
}

function SettingsDialog({
  initialTab,
  onClose,
  context,
}: {
  initialTab: string;
  onClose?: () => void;
  context: AppOutletContext;
}) {
  const navigate = useNavigate();
  const { dialog, dictation, view, account, connection, workspace, managedApps, mcp, speech, version, desktop } =
    useSettingsDialog(asTab(initialTab), context);
  const { frame } = dialog;
  const { currentUser } = context;
  const close = onClose ?? (() => navigate("/"));

  const notice = noticeOf(view.error, view.success);
  const panel = () => {
    switch (view.tab) {
      case "account":
        return (
          <AccountPanel
            name={account.accountName}
            storedName={currentUser?.full_name ?? ""}
            email={currentUser?.email ?? ""}
            profileSaving={account.profileSaving}
            currentPassword={account.currentPassword}
            newPassword={account.newPassword}
            passwordSaving={account.passwordSaving}
            notice={notice}
            onNameChange={(accountName) => editAccount(frame, dialog.account, { accountName })}
            onCurrentPasswordChange={(currentPassword) => editAccount(frame, dialog.account, { currentPassword })}
            onNewPasswordChange={(newPassword) => editAccount(frame, dialog.account, { newPassword })}
            onSaveAccount={() => void saveAccount(frame, dialog.account)}
            onChangePassword={() => void changePassword(frame, dialog.account)}
          />
        );
      case "connection":
        return (
          <PersonalConnectionsPanel
            activeTab={connection.personalTab}
            onSelectTab={(tab) => selectPersonalTab(frame, dialog.connection, tab)}
            email={currentUser?.email ?? null}
            google={connection.google}
            microsoft={connection.microsoft}
            busy={connection.connectionBusy}
            statusesLoading={connection.statusesLoading}
            desktop={desktop}
            notice={notice}
            onConnectGoogle={() => void connectGoogle(frame, dialog.connection)}
            onDisconnectGoogle={() => void disconnectProvider(frame, dialog.connection, "google")}
            onConnectOutlook={() => void connectOutlook(frame, dialog.connection)}
            onDisconnectOutlook={() => void disconnectProvider(frame, dialog.connection, "microsoft")}
          />
        );
      case "apps":
        return (
          <section className="settings-apps" aria-label="Apps sections">
            <div className="settings-subtabs" role="tablist">
              {(
                [
                  ["managed", "Apps"],
                  ["mcp", "MCP"],
                ] as const
              ).map(([id, label]) => (
                <button
                  key={id}
                  type="button"
                  role="tab"
                  aria-selected={view.appsTab === id}
                  className={view.appsTab === id ? "active" : ""}
                  onClick={() => selectAppsTab(frame, id)}
                >
                  {label}
                </button>
              ))}
            </div>
            {view.appsTab === "managed" ? (
              <ManagedAppsPanel
                apps={managedApps.managedApps}
                loading={managedApps.managedAppsLoading}
                desktop={desktop}
                appKeysInFlight={managedApps.appKeysInFlight}
                notice={notice}
                onAddMcp={() => openAddMcp(frame, dialog.mcp)}
                onConnect={(app) => void connectApp(frame, dialog.managedApps, app)}
                onReconnect={(app) => void reconnectApp(frame, dialog.managedApps, app)}
                onDisconnect={(app) => void disconnectApp(frame, dialog.managedApps, app)}
              />
            ) : (
              <McpServersPanel
                mode={mcp.mcpMode}
                connections={mcp.mcpConnections}
                loading={mcp.mcpLoading}
                saving={mcp.mcpSaving}
                togglesInFlight={mcp.mcpTogglesInFlight}
                form={mcp.mcpForm}
                notice={notice}
                onFormChange={(change) => updateMcpForm(frame, dialog.mcp, change)}
                onSave={() => void saveMcp(frame, dialog.mcp)}
                onCancel={() => cancelMcpForm(frame, dialog.mcp)}
                onEdit={(connection) => editMcp(frame, dialog.mcp, connection)}
                onRemove={(connection) => void removeMcp(frame, dialog.mcp, connection)}
                onToggle={(connection) => void toggleMcp(frame, dialog.mcp, connection)}
                onAuthenticate={(connection) => void authenticateMcp(frame, dialog.mcp, connection)}
              />
            )}
          </section>
        );
      case "workspace":
        return (
          <SlackWorkspacePanel
            status={workspace.slack}
            label={workspace.slackLabel}
            botToken={workspace.slackBotToken}
            statusesLoading={connection.statusesLoading}
            saving={workspace.slackSaving}
            notice={notice}
            onLabelChange={(slackLabel) => editWorkspace(frame, dialog.workspace, { slackLabel })}
            onBotTokenChange={(slackBotToken) => editWorkspace(frame, dialog.workspace, { slackBotToken })}
            onSave={() => void saveSlack(frame, dialog.workspace)}
          />
        );
      case "chat":
        return (
          <ChatSettingsPanel
            behavior={context.chatScrollBehavior}
            onChange={context.setChatScrollBehavior}
            notice={notice}
          />
        );
      case "speech":
        return (
          <DictationSettingsPanel
            notice={noticeOf(speech.error, speech.success)}
            loading={speech.loading}
            desktop={desktop}
            rows={speech.rows}
            devices={speech.devices}
            selectedModel={speech.selectedModel}
            selectedDevice={speech.selectedDevice}
            onDownload={(row) => void dictation.download(row)}
            onDelete={(row) => void dictation.remove(row)}
            onSelect={(row) => void dictation.select(row)}
            onChooseDevice={(choice) => void dictation.chooseDevice(choice)}
            renderNotice={(speechNotice) => <SettingsNotice notice={speechNotice} />}
          />
        );
    }
  };

  return (
    <>
      <SettingsModalFrame
        ariaLabel="Settings"
        title="Settings"
        closeLabel="Close settings"
        onClose={close}
        dialogClassName={`settings-dialog${managedApps.githubDialogOpen ? " settings-modal-obscured" : ""}`}
      >
        <div className="settings-layout">
          <SettingsSidebar
            groups={settingsNavigation}
            activeTab={view.tab}
            onSelect={(tab) => selectTab(frame, asTab(tab))}
            version={version}
          />
          <div className="settings-content">{panel()}</div>
        </div>
      </SettingsModalFrame>
      {managedApps.githubDialogOpen ? (
        <GithubTokenDialog
          token={managedApps.githubToken}
          saving={managedApps.githubSaving}
          error={view.error}
          onTokenChange={(githubToken) => editGithubToken(frame, dialog.managedApps, githubToken)}
          onSave={() => void saveGithubToken(frame, dialog.managedApps)}
          onClose={() => closeGithubDialog(frame, dialog.managedApps)}
        />
      ) : null}
    </>
  );
}
