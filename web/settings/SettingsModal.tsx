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
import type { SettingsTab } from "./settingsStore";
import { SlackWorkspacePanel } from "./SlackWorkspacePanel";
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
  const { store, dictation, state, speech, version, desktop } = useSettingsDialog(asTab(initialTab), context);
  const { currentUser } = context;
  const close = onClose ?? (() => navigate("/"));

  const notice = noticeOf(state.error, state.success);
  const panel = () => {
    switch (state.tab) {
      case "account":
        return (
          <AccountPanel
            name={state.accountName}
            storedName={currentUser?.full_name ?? ""}
            email={currentUser?.email ?? ""}
            profileSaving={state.profileSaving}
            currentPassword={state.currentPassword}
            newPassword={state.newPassword}
            passwordSaving={state.passwordSaving}
            notice={notice}
            onNameChange={(accountName) => store.update({ accountName })}
            onCurrentPasswordChange={(currentPassword) => store.update({ currentPassword })}
            onNewPasswordChange={(newPassword) => store.update({ newPassword })}
            onSaveAccount={() => void store.saveAccount()}
            onChangePassword={() => void store.changePassword()}
          />
        );
      case "connection":
        return (
          <PersonalConnectionsPanel
            activeTab={state.personalTab}
            onSelectTab={(tab) => store.selectPersonalTab(tab)}
            email={currentUser?.email ?? null}
            google={state.google}
            microsoft={state.microsoft}
            busy={state.connectionBusy}
            statusesLoading={state.statusesLoading}
            desktop={desktop}
            notice={notice}
            onConnectGoogle={() => void store.connectGoogle()}
            onDisconnectGoogle={() => void store.disconnectProvider("google")}
            onConnectOutlook={() => void store.connectOutlook()}
            onDisconnectOutlook={() => void store.disconnectProvider("microsoft")}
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
                  aria-selected={state.appsTab === id}
                  className={state.appsTab === id ? "active" : ""}
                  onClick={() => store.update({ appsTab: id })}
                >
                  {label}
                </button>
              ))}
            </div>
            {state.appsTab === "managed" ? (
              <ManagedAppsPanel
                apps={state.managedApps}
                loading={state.managedAppsLoading}
                desktop={desktop}
                appKeysInFlight={state.appKeysInFlight}
                notice={notice}
                onAddMcp={() => store.openAddMcp()}
                onConnect={(app) => void store.connectApp(app)}
                onReconnect={(app) => void store.reconnectApp(app)}
                onDisconnect={(app) => void store.disconnectApp(app)}
              />
            ) : (
              <McpServersPanel
                mode={state.mcpMode}
                connections={state.mcpConnections}
                loading={state.mcpLoading}
                saving={state.mcpSaving}
                togglesInFlight={state.mcpTogglesInFlight}
                form={state.mcpForm}
                notice={notice}
                onFormChange={(change) => store.updateMcpForm(change)}
                onSave={() => void store.saveMcp()}
                onCancel={() => store.cancelMcpForm()}
                onEdit={(connection) => store.editMcp(connection)}
                onRemove={(connection) => void store.removeMcp(connection)}
                onToggle={(connection) => void store.toggleMcp(connection)}
                onAuthenticate={(connection) => void store.authenticateMcp(connection)}
              />
            )}
          </section>
        );
      case "workspace":
        return (
          <SlackWorkspacePanel
            status={state.slack}
            label={state.slackLabel}
            botToken={state.slackBotToken}
            statusesLoading={state.statusesLoading}
            saving={state.slackSaving}
            notice={notice}
            onLabelChange={(slackLabel) => store.update({ slackLabel })}
            onBotTokenChange={(slackBotToken) => store.update({ slackBotToken })}
            onSave={() => void store.saveSlack()}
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
        dialogClassName={`settings-dialog${state.githubDialogOpen ? " settings-modal-obscured" : ""}`}
      >
        <div className="settings-layout">
          <SettingsSidebar
            groups={settingsNavigation}
            activeTab={state.tab}
            onSelect={(tab) => store.selectTab(asTab(tab))}
            version={version}
          />
          <div className="settings-content">{panel()}</div>
        </div>
      </SettingsModalFrame>
      {state.githubDialogOpen ? (
        <GithubTokenDialog
          token={state.githubToken}
          saving={state.githubSaving}
          error={state.error}
          onTokenChange={(githubToken) => store.update({ githubToken })}
          onSave={() => void store.saveGithubToken()}
          onClose={() => store.closeGithubDialog()}
        />
      ) : null}
    </>
  );
}
