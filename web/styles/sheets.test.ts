// Checks over every style sheet of the page: a property a sheet reads must exist, and colours come from the tokens.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

const webRoot = join(__dirname, "..");

function sheets(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    if (entry.name === "node_modules" || entry.name === "dist") return [];
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sheets(path);
    return entry.name.endsWith(".css") ? [path] : [];
  });
}

// Sheets of views still being finished on their own branch; they come onto the tokens with their views.
const notYetOnTokens: string[] = [];

const all = sheets(webRoot)
  .map((path) => ({
    name: relative(webRoot, path),
    text: readFileSync(path, "utf8").replace(/\/\*[\s\S]*?\*\//g, ""),
  }))
  .filter((sheet) => !notYetOnTokens.includes(sheet.name));

// The pane widths and tree indents the views write into their inline styles.
const setByLayout = [
  "--active-sidebar-width",
  "--file-area-indent",
  "--file-browser-tree-width",
  "--folder-explorer-indent",
  "--chat-sidebar-min-width",
  "--chat-sidebar-width",
  "--document-reader-width",
  "--sidebar-rail-width",
];

// The exported decks carry their own theme into the saved file, so their sheets hold literal colours.
const ownTheme = ["documents/slides/kvnDeckTheme.css", "documents/slides/kvnDeckPrint.css"];

describe("style sheets", () => {
  it("read only custom properties that a sheet defines or the layout sets", () => {
    const defined = new Set(setByLayout);
    for (const sheet of all) for (const match of sheet.text.matchAll(/(--[\w-]+)\s*:/g)) defined.add(match[1]!);
    const unknown = all.flatMap((sheet) =>
      [...sheet.text.matchAll(/var\(\s*(--[\w-]+)/g)]
        .map((match) => match[1]!)
        .filter((name) => !defined.has(name))
        .map((name) => `${sheet.name}: ${name}`),
    );
    expect([...new Set(unknown)]).toEqual([]);
  });

  it("take every colour from the tokens", () => {
    const literal = /#[0-9a-f]{3,8}\b|\b(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\(|\b(?:white|black)\b(?!-)/gi;
    const found = all
      .filter((sheet) => sheet.name !== "styles/tokens.css" && !ownTheme.includes(sheet.name))
      .flatMap((sheet) => [...sheet.text.matchAll(literal)].map((match) => `${sheet.name}: ${match[0]}`));
    expect(found).toEqual([]);
  });
});
