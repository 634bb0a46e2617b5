// The settings dialog's state: its frame and tab stores and the dictation tab's, each made once per
// dialog and closed with it, kept in step with the session, the route and the tab shown.
import { useEffect, useState } from "react";
import { useLocation } from "react-router";
import { createDictationTab, type DictationTabState } from "../dictation";
import type { AppOutletContext } from "../shared/appOutletContext";
import { useStore } from "../shared/useStore";
import { syncAccountName, type AccountState } from "./accountStore";
import { showGoogleResult, type ConnectionState } from "./connectionStore";
import { runsInDesktop } from "./integrationCommands";
import type { ManagedAppsState } from "./managedAppsStore";
import type { McpState } from "./mcpStore";
import { closeSettingsDialog, createSettingsDialog, loadForActiveTab, setSettingsSession } from "./settingsDialog";
import { selectTab, type SettingsFrameState, type SettingsTab } from "./settingsFrame";
import { useAppVersion } from "./useAppVersion";
import type { WorkspaceState } from "./workspaceStore";

const whole = <S>(state: S) => state;
const wholeFrame = whole<SettingsFrameState>;
const wholeAccount = whole<AccountState>;
const wholeConnection = whole<ConnectionState>;
const wholeWorkspace = whole<WorkspaceState>;
const wholeManagedApps = whole<ManagedAppsState>;
const wholeMcp = whole<McpState>;
const wholeSpeech = whole<DictationTabState>;

export function useSettingsDialog(initialTab: SettingsTab, context: AppOutletContext) {
  const location = useLocation();
  const [dialog] = useState(() => createSettingsDialog(initialTab, context.currentUser));
  const [dictation] = useState(createDictationTab);
  const { frame } = dialog;
  const view = useStore(frame.store, wholeFrame);
  const account = useStore(dialog.account, wholeAccount);
  const connection = useStore(dialog.connection, wholeConnection);
  const workspace = useStore(dialog.workspace, wholeWorkspace);
  const managedApps = useStore(dialog.managedApps, wholeManagedApps);
  const mcp = useStore(dialog.mcp, wholeMcp);
  const speech = useStore(dictation.store, wholeSpeech);
  const version = useAppVersion();
  const desktop = runsInDesktop();
  const { accessToken, currentUser, updateCurrentUser } = context;

  useEffect(
    () => () => {
      closeSettingsDialog(dialog);
      dictation.close();
    },
    [dialog, dictation],
  );
  useEffect(() => selectTab(frame, initialTab), [frame, initialTab]);
  useEffect(
    () => setSettingsSession(dialog, { accessToken, updateCurrentUser }),
    [dialog, accessToken, updateCurrentUser],
  );
  // The name follows the stored user's name and email, not every new user object.
  useEffect(
    () => syncAccountName(dialog.frame, dialog.account, currentUser),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [dialog, currentUser?.email, currentUser?.full_name],
  );
  useEffect(() => {
    const query = new URLSearchParams(location.search);
    showGoogleResult(frame, dialog.connection, query.get("google"), query.get("message"));
  }, [dialog, frame, location.search]);
  useEffect(
    () => loadForActiveTab(dialog),
    [
      dialog,
      accessToken,
      view.tab,
      connection.personalTab,
      connection.statusesLoaded,
      managedApps.managedAppsLoaded,
      mcp.mcpLoaded,
    ],
  );
  const speechTabShown = view.tab === "speech" && desktop;
  useEffect(() => {
    if (!speechTabShown) return;
    dictation.load();
    const subscription = dictation.followProgress();
    return () => void subscription.then((stop) => stop());
  }, [dictation, speechTabShown]);

  return { dialog, dictation, view, account, connection, workspace, managedApps, mcp, speech, version, desktop };
}
