// The window's own state beside the areas': the settings dialog, the theme, the update banner, the link the
// system could not open, and whether the window was last in its signed-out mode.
import { createStore } from "./store";
import { loadThemePreference, toggledTheme, type ThemeMode } from "./theme";

export type UpdateState = { installing: boolean; readyForRestart: boolean };

export type ShellState = {
  settingsOpen: boolean;
  settingsTab: string;
  themeMode: ThemeMode;
  update: UpdateState;
  updateError: string;
  // What the system said of a link it could not open, shown until dismissed or the user moves to another screen.
  openFailure: string;
  // Null until the first sign-in check has told the window's mode.
  signedOut: boolean | null;
};

export const defaultSettingsTab = "account";

export const shellSteps = {
  settingsOpened: (state: ShellState, tab?: string): ShellState => ({
    ...state,
    settingsOpen: true,
    settingsTab: tab ?? defaultSettingsTab,
  }),
  settingsClosed: (state: ShellState): ShellState => (state.settingsOpen ? { ...state, settingsOpen: false } : state),
  themeToggled: (state: ShellState): ShellState => ({ ...state, themeMode: toggledTheme(state.themeMode) }),
  updateChanged: (state: ShellState, update: UpdateState): ShellState =>
    state.update === update ? state : { ...state, update },
  restartStarted: (state: ShellState): ShellState => (state.updateError ? { ...state, updateError: "" } : state),
  restartFailed: (state: ShellState, message: string): ShellState => ({ ...state, updateError: message }),
  openFailed: (state: ShellState, message: string): ShellState => ({ ...state, openFailure: message }),
  openFailureDismissed: (state: ShellState): ShellState => (state.openFailure ? { ...state, openFailure: "" } : state),
  signedOutSeen: (state: ShellState, signedOut: boolean): ShellState =>
    state.signedOut === signedOut ? state : { ...state, signedOut },
};

// Only a move from the signed-in mode to the signed-out one leaves the signed-in window.
export function isLeavingSignedIn(previous: boolean | null, signedOut: boolean): boolean {
  return previous === false && signedOut;
}

export const shellStore = createStore<ShellState>(() => ({
  settingsOpen: false,
  settingsTab: defaultSettingsTab,
  themeMode: loadThemePreference(),
  update: { installing: false, readyForRestart: false },
  updateError: "",
  openFailure: "",
  signedOut: null,
}));

function apply<A extends unknown[]>(step: (state: ShellState, ...args: A) => ShellState, ...args: A): void {
  shellStore.setState((state) => step(state, ...args));
}

export function openSettings(tab?: string): void {
  apply(shellSteps.settingsOpened, tab);
}

export function closeSettings(): void {
  apply(shellSteps.settingsClosed);
}

export function toggleTheme(): void {
  apply(shellSteps.themeToggled);
}

export function setUpdateState(update: UpdateState): void {
  apply(shellSteps.updateChanged, update);
}

export function clearUpdateError(): void {
  apply(shellSteps.restartStarted);
}

export function setUpdateError(message: string): void {
  apply(shellSteps.restartFailed, message);
}

export function showOpenFailure(message: string): void {
  apply(shellSteps.openFailed, message);
}

export function dismissOpenFailure(): void {
  apply(shellSteps.openFailureDismissed);
}

// Records the window's mode and tells whether this change leaves the signed-in mode.
export function noteSignedOut(signedOut: boolean): boolean {
  const leaving = isLeavingSignedIn(shellStore.getSnapshot().signedOut, signedOut);
  apply(shellSteps.signedOutSeen, signedOut);
  return leaving;
}
