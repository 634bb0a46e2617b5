// The settings dialog's state: its store and the dictation tab's, each made once per dialog and
// closed with it, kept in step with the session, the route and the tab shown.
import { useEffect, useState, useSyncExternalStore } from "react";
import { useLocation } from "react-router";
import { DictationTab } from "../dictation";
import type { AppOutletContext } from "../shared/appOutletContext";
import { runsInDesktop } from "./integrationCommands";
import { useStore } from "../shared/useStore";
import { SettingsStore, type SettingsState, type SettingsTab } from "./settingsStore";
import { useAppVersion } from "./useAppVersion";

const wholeSettings = (state: SettingsState) => state;

export function useSettingsDialog(initialTab: SettingsTab, context: AppOutletContext) {
  const location = useLocation();
  const [store] = useState(() => new SettingsStore(initialTab, context.currentUser));
  const [dictation] = useState(() => new DictationTab());
  const state = useStore(store.store, wholeSettings);
  const speech = useSyncExternalStore(dictation.subscribe, dictation.getSnapshot);
  const version = useAppVersion();
  const desktop = runsInDesktop();
  const { accessToken, currentUser, updateCurrentUser } = context;

  useEffect(
    () => () => {
      store.close();
      dictation.close();
    },
    [store, dictation],
  );
  useEffect(() => store.selectTab(initialTab), [store, initialTab]);
  useEffect(() => store.setSession({ accessToken, updateCurrentUser }), [store, accessToken, updateCurrentUser]);
  useEffect(() => store.syncAccountName(currentUser), [store, currentUser?.email, currentUser?.full_name]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const query = new URLSearchParams(location.search);
    store.showGoogleResult(query.get("google"), query.get("message"));
  }, [store, location.search]);
  useEffect(
    () => store.loadForActiveTab(),
    [store, accessToken, state.tab, state.personalTab, state.statusesLoaded, state.managedAppsLoaded, state.mcpLoaded],
  );
  const speechTabShown = state.tab === "speech" && desktop;
  useEffect(() => {
    if (!speechTabShown) return;
    dictation.load();
    const subscription = dictation.followProgress();
    return () => void subscription.then((stop) => stop());
  }, [dictation, speechTabShown]);

  return { store, dictation, state, speech, version, desktop };
}
