// The page's light or dark theme: stored under korvane.theme, applied as data-theme on the root element.
export type ThemeMode = "light" | "dark";

export const themeStorageKey = "korvane.theme";

export function loadThemePreference(): ThemeMode {
  if (typeof window === "undefined") return "light";
  try {
    return window.localStorage.getItem(themeStorageKey) === "dark" ? "dark" : "light";
  } catch (error) {
    console.warn("Unable to read stored theme preference.", error);
    return "light";
  }
}

export function storeThemePreference(mode: ThemeMode): void {
  try {
    window.localStorage.setItem(themeStorageKey, mode);
  } catch (error) {
    // The theme still applies for this session.
    console.warn("Unable to store theme preference.", error);
  }
}

export function applyThemeMode(mode: ThemeMode): void {
  document.documentElement.setAttribute("data-theme", mode);
}

export function toggledTheme(mode: ThemeMode): ThemeMode {
  return mode === "dark" ? "light" : "dark";
}
