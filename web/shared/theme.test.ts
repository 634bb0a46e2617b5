import { afterEach, describe, expect, it, vi } from "vitest";
import { loadThemePreference, storeThemePreference, themeStorageKey, toggledTheme } from "./theme";

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe("theme preference", () => {
  it.each([
    ["nothing stored", null, "light"],
    ["dark", "dark", "dark"],
    ["light", "light", "light"],
    ["dark in other letter case", "Dark", "light"],
    ["empty", "", "light"],
    ["anything else", "blue", "light"],
  ])("%s reads as the right theme", (_name, stored, expected) => {
    if (stored !== null) window.localStorage.setItem(themeStorageKey, stored);
    expect(loadThemePreference()).toBe(expected);
  });

  it("reads as light with a warning when storage throws", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(loadThemePreference()).toBe("light");
    expect(warn).toHaveBeenCalledWith("Unable to read stored theme preference.", expect.any(Error));
  });

  it("stores the theme, and warns without failing when storage refuses", () => {
    storeThemePreference("dark");
    expect(window.localStorage.getItem(themeStorageKey)).toBe("dark");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(() => storeThemePreference("light")).not.toThrow();
    expect(warn).toHaveBeenCalledWith("Unable to store theme preference.", expect.any(Error));
  });

  it("toggles dark to light and anything else to dark", () => {
    expect(toggledTheme("dark")).toBe("light");
    expect(toggledTheme("light")).toBe("dark");
  });
});
