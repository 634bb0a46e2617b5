// The web engine's own context menu in the real program, opened as a user opens it: a right-click or the Menu
// key through the X server. Nothing in it navigates (no Back, Forward, Stop or Reload, which would reload the
// whole program); text fields and selected text keep their edit items; elsewhere no menu shows. The menu is
// read from the accessibility bus (accessible.py).
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/context-menu.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { freshEnvironment, startProgram, waitOnSignedOutScreen, windowId, type Program } from "./program";
import type { Session } from "./webdriver";

const navigation = ["Back", "Forward", "Stop", "Reload", "Inspect Element"];
const fieldItems = ["Cut", "Copy", "Paste", "Delete", "Select All"];
const field = "#korvane-url";
const heading = "h1, h2";

type Way = "a right-click" | "the Menu key";

describe("the context menu of the desktop program", () => {
  let program: Program;
  let session: Session;
  let window = "";

  before(async () => {
    program = await startProgram(freshEnvironment("context-menu"));
    session = await program.launch();
    // The clicks are aimed at places of the page: the window must have its connect screen's size first.
    await waitOnSignedOutScreen(session, `form ${field}`);
    // There is no window manager: the window is given the keyboard directly.
    window = windowId();
    execFileSync("xdotool", ["windowfocus", "--sync", window]);
    await session.execute(
      "window.__menus = 0; document.addEventListener('contextmenu', () => window.__menus++, true); return 1;",
    );
  });

  after(async () => {
    await program?.stop();
  });

  const script = fileURLToPath(new URL("./accessible.py", import.meta.url));
  const shown = (): string[] =>
    JSON.parse(execFileSync("/usr/bin/python3", [script, "menu-items", "korvane"]).toString());
  const menus = () => session.execute<number>("return window.__menus;");

  // Opens the menu on `css` (a plain spot of the page when null), on the text selected in it if any, and waits
  // until the page has had the event.
  async function open(css: string | null, way: Way): Promise<void> {
    const before = await menus();
    const [x, y] = await session.execute<[number, number]>(
      `const el = arguments[0] ? document.querySelector(arguments[0]) : null;
       if (el?.matches("input, textarea")) el.focus();
       else document.activeElement?.blur();
       if (!el) return [20, innerHeight - 20];
       const selection = getSelection();
       const selected = selection.rangeCount > 0 && el.contains(selection.getRangeAt(0).commonAncestorContainer);
       const box = selected ? selection.getRangeAt(0).getClientRects()[0] : el.getBoundingClientRect();
       return [Math.round(box.left + Math.min(8, box.width / 2)), Math.round(box.top + box.height / 2)];`,
      css,
    );
    if (way === "a right-click")
      execFileSync("xdotool", ["mousemove", "--window", window, `${x}`, `${y}`, "click", "3"]);
    else execFileSync("xdotool", ["key", "Menu"]);
    await session.waitFor(`the page's contextmenu event from ${way}`, async () => (await menus()) > before);
  }

  // Waits until a menu shows, gives its items and closes it.
  async function items(): Promise<string[]> {
    const seen = await session.waitFor("the menu", async () => {
      const now = shown();
      return now.length > 0 ? now : null;
    });
    execFileSync("xdotool", ["key", "Escape"]);
    await session.waitFor("the menu to close", async () => shown().length === 0);
    return seen;
  }

  function assertFieldMenu(offered: string[]): void {
    for (const item of fieldItems) assert.ok(offered.includes(item), `${item} in ${offered}`);
    for (const item of navigation) assert.ok(!offered.includes(item), `${item} in ${offered}`);
  }

  const ways: Way[] = ["a right-click", "the Menu key"];
  for (const way of ways) {
    test(`a text field keeps its edit items and offers nothing that navigates, by ${way}`, async () => {
      await open(field, way);
      assertFieldMenu(await items());
    });

    test(`the page itself shows no menu, by ${way}`, async () => {
      await open(null, way);
      // The engine shows its menu before the page's answer to the driver comes, and a menu that shows holds
      // the pointer: the field's right-click then only closes it. The next menu to show is the field's.
      await open(field, "a right-click");
      assertFieldMenu(await items());
    });
  }

  test("selected text offers Copy only", async () => {
    // The focus leaves the field first: its blur would take the selection away.
    await session.execute(
      `document.activeElement?.blur(); getSelection().selectAllChildren(document.querySelector(arguments[0])); return 1;`,
      heading,
    );
    await open(heading, "a right-click");
    assert.deepEqual(await items(), ["Copy"]);
  });
});
