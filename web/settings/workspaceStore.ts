// The Workspace tab: the Slack bot of the workspace. Its status arrives with the connection statuses.
import { slackConfigureBotToken } from "../client/wrappers/integrations";
import { createStore, type Store } from "../shared/store";
import { runBusyAction } from "./busyAction";
import { clearedNotice, updaterOf, type SettingsFrame } from "./settingsFrame";
import type { SlackConnectionStatus } from "./settingsRecords";

export const defaultSlackLabel = "Workspace Slack";

export type WorkspaceState = {
  slack: SlackConnectionStatus | null;
  slackLabel: string;
  slackBotToken: string;
  slackSaving: boolean;
};

export const createWorkspaceStore = (): Store<WorkspaceState> =>
  createStore<WorkspaceState>(
    { slack: null, slackLabel: defaultSlackLabel, slackBotToken: "", slackSaving: false },
    { ownedByComponent: true },
  );

export function editWorkspace(
  frame: SettingsFrame,
  workspace: Store<WorkspaceState>,
  change: Partial<Pick<WorkspaceState, "slackLabel" | "slackBotToken">>,
): void {
  updaterOf(frame, workspace)(change);
}

export async function saveSlack(frame: SettingsFrame, workspace: Store<WorkspaceState>): Promise<void> {
  const token = frame.session.accessToken;
  const botToken = workspace.getSnapshot().slackBotToken.trim();
  if (!token || !botToken) return;
  const update = updaterOf(frame, workspace);
  await runBusyAction(update, { busy: "slackSaving", start: clearedNotice }, async () => {
    const label = workspace.getSnapshot().slackLabel.trim() || defaultSlackLabel;
    const status = await slackConfigureBotToken(token, label, botToken);
    update({
      slack: status,
      ...(status.label ? { slackLabel: status.label } : {}),
      slackBotToken: "",
      success: status.team_name ? `Slack connected to ${status.team_name}.` : "Slack connected.",
    });
  });
}
