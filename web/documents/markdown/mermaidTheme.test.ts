import { describe, expect, it } from "vitest";
import { mermaidSettings, type DocumentTheme } from "./mermaidTheme";

describe("mermaidSettings", () => {
  it.each<DocumentTheme>(["light", "dark"])("%s: the renderer runs strict, with its settings fixed", (theme) => {
    const settings = mermaidSettings(theme, "korvane-mermaid-r1-1");
    expect(settings).toMatchObject({ startOnLoad: false, securityLevel: "strict", theme: "base" });
    expect(settings.secure).toEqual(
      expect.arrayContaining(["securityLevel", "theme", "themeVariables", "themeCSS", "maxEdges", "maxTextSize"]),
    );
  });
});
