// The keyboard focus in the real program's menus and in the stops a script gives the focus to, in both themes: WebKitGTK draws no focus ring of its own,
// so the page's mark is all a keyboard user sees. Each menu is opened by its key through the X server, and each
// item's drawn mark is read while it has the focus and once the focus has moved on. The focused menus are left
// as screenshots in build/native/screenshots/focus-mark.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/focus-mark.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { markFaults, measureFocused, measureLastFocused, type FocusMark } from "../focusMark";
import {
  clickText,
  freshEnvironment,
  openWorkspaceFile,
  repoRoot,
  signIn,
  startDesktop,
  usable,
  windowId,
  type Desktop,
} from "./program";
import type { Session } from "./webdriver";

const screenshots = process.env.KORVANE_SCREENSHOTS ?? resolve(repoRoot, "build/native/screenshots/focus-mark");

type Menu = { name: string; route: string; opener: string; key: string };

const menus: Menu[] = [
  { name: "profile", route: "chat", opener: ".profile-trigger", key: "Return" },
  { name: "project", route: "chat", opener: "[aria-label='Options for Planning']", key: "Return" },
  { name: "rail", route: "chat", opener: "[aria-label='Open Sales dashboard']", key: "shift+F10" },
  { name: "folder", route: "files", opener: "[aria-label='Strategy folder menu']", key: "Return" },
];

describe("the focus mark in the desktop program's menus", () => {
  let desktop: Desktop;
  let session: Session;

  before(async () => {
    mkdirSync(screenshots, { recursive: true });
    desktop = await startDesktop(freshEnvironment("focus-mark"));
    session = await desktop.launch();
    await signIn(session, desktop.server.url);
    // There is no window manager: the window is given the keyboard directly.
    execFileSync("xdotool", ["windowfocus", "--sync", windowId()]);
  });

  after(async () => {
    await desktop?.stop();
  });

  const focused = () => session.execute<FocusMark | null>(measureFocused);
  const lastFocused = () => session.execute<FocusMark | null>(measureLastFocused);
  const focusedName = () => session.execute<string | null>("return document.activeElement?.textContent ?? null;");

  async function showTheme(theme: string) {
    await session.execute(
      `const toggle = document.querySelector("[aria-label='Switch to ${theme} mode']"); if (toggle) toggle.click();`,
    );
    await session.waitFor(`the ${theme} theme`, () =>
      session.execute<boolean>("return document.documentElement.dataset.theme === arguments[0];", theme),
    );
  }

  async function showRoute(route: string, opener: string) {
    await session.execute(`if (!location.hash.endsWith("/${route}")) location.hash = "#/${route}";`);
    await session.waitFor(`the menu button ${opener}`, () => usable(session, opener));
  }

  // Opens the menu by its key and walks its items round by the Down key, back to the first; gives the faults.
  async function walkMenu(menu: Menu, theme: string): Promise<string[]> {
    await session.execute(`document.querySelector(${JSON.stringify(menu.opener)}).focus();`);
    execFileSync("xdotool", ["key", menu.key]);
    await session.waitFor(`the ${menu.name} menu's first item focused`, () =>
      session.execute<boolean>("return document.activeElement?.getAttribute('role') === 'menuitem';"),
    );
    const first = await focused();
    assert.ok(first);
    // The screenshot shows what was painted: the focus moved in the frame before.
    await session.executeAsync("requestAnimationFrame(() => requestAnimationFrame(arguments[0]));");
    writeFileSync(join(screenshots, `${menu.name}-menu-${theme}.png`), await session.screenshot());
    const found: string[] = [];
    let previous: FocusMark = first;
    // The Down key leaves a menu of one item where it is: that item has no unfocused look to compare with.
    const items = await session.execute<number>(
      "return document.querySelectorAll('[role=menu] [role=menuitem]').length;",
    );
    if (items === 1) found.push(...markFaults(first, null));
    while (items > 1) {
      const from = await focusedName();
      execFileSync("xdotool", ["key", "Down"]);
      await session.waitFor(`the focus to leave "${from}"`, async () => (await focusedName()) !== from);
      found.push(...markFaults(previous, await lastFocused()));
      const mark = await focused();
      assert.ok(mark);
      if (mark.name === first.name) break;
      previous = mark;
    }
    execFileSync("xdotool", ["key", "Escape"]);
    await session.waitFor(`the ${menu.name} menu closed`, () =>
      session.execute<boolean>("return !document.querySelector('[role=menu]');"),
    );
    return found;
  }

  // What names the focused element: its label, else its text, else its tag.
  const focusedLabel = () =>
    session.execute<string | null>(
      "const el = document.activeElement; return el ? el.getAttribute('aria-label') || el.textContent.trim() || el.tagName : null;",
    );

  // Presses `key` and waits until the focus is on `label`.
  async function pressTo(key: string, label: string): Promise<void> {
    execFileSync("xdotool", ["key", key]);
    await session.waitFor(`the focus on "${label}" after ${key}`, async () => (await focusedLabel()) === label);
  }

  // Reads the mark of the focused element, presses `key` and reads it again once the focus has left; gives the
  // faults.
  async function markThenLeave(key: string): Promise<string[]> {
    const mark = await focused();
    assert.ok(mark);
    const from = await focusedLabel();
    execFileSync("xdotool", ["key", key]);
    await session.waitFor(`the focus to leave "${from}"`, async () => (await focusedLabel()) !== from);
    return markFaults(mark, await lastFocused());
  }

  // A PDF draft's preview frame, reached from its card's first button.
  async function walkPdfPreview(): Promise<string[]> {
    await showRoute("chat", ".conversation-sidebar");
    await clickText(session, ".conversation-sidebar .conversation-group-toggle", "Planning");
    await session.waitFor("the Q3 planning conversation open", () =>
      session.execute<boolean>(
        `const row = [...document.querySelectorAll(".conversation-sidebar button")]
           .find((el) => el.textContent.includes("Q3 planning"));
         row?.click();
         return !!document.querySelector(".generated-pdf-card__preview");`,
      ),
    );
    await session.execute("document.querySelector('.generated-pdf-card__actions button').focus();");
    await pressTo("shift+Tab", "IFRAME");
    return markThenLeave("shift+Tab");
  }

  // Presses the pointer on the middle of the element `css`.
  async function clickOn(css: string): Promise<void> {
    const [x, y] = await session.execute<[number, number]>(
      `const box = document.querySelector(arguments[0]).getBoundingClientRect();
       return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`,
      css,
    );
    execFileSync("xdotool", ["mousemove", "--window", windowId(), `${x}`, `${y}`, "click", "1"]);
  }

  const profileMenuOpen = () => session.execute<boolean>("return !!document.querySelector('[role=menu]');");
  const onClosedTrigger = () =>
    session.execute<boolean>(
      "return !document.querySelector('[role=menu]') && document.activeElement?.classList.contains('profile-trigger');",
    );

  // Ways to the log-out question by keys once the pointer has opened the profile menu: the engine then counts
  // the focus that the menu and the question give by script as no keyboard focus, so the question's Cancel has
  // no :focus-visible and only the dialog's own rule marks it. (Reached by Tab from the page's start, the same
  // keys leave it matching :focus-visible.) Each way closes the menu (`close`), then presses each key until the
  // focus is on its label.
  const logoutWays: { close: "Escape" | "a second click"; keys: [string, string][] }[] = [
    {
      close: "Escape",
      keys: [
        ["Return", "User management"],
        ["Up", "Log out"],
        ["Return", "Cancel"],
      ],
    },
    {
      close: "a second click",
      keys: [
        ["space", "User management"],
        ["Down", "Settings"],
        ["Down", "Log out"],
        ["space", "Cancel"],
      ],
    },
  ];

  // The log-out question, opened from the profile menu by keys: its Cancel has the focus.
  async function walkLogoutQuestion(): Promise<string[]> {
    await showRoute("chat", ".profile-trigger");
    const found: string[] = [];
    for (const way of logoutWays) {
      await clickOn(".profile-trigger");
      await session.waitFor("the profile menu opened by the pointer", profileMenuOpen);
      if (way.close === "Escape") execFileSync("xdotool", ["key", "Escape"]);
      else await clickOn(".profile-trigger");
      await session.waitFor(`the profile menu closed by ${way.close}`, onClosedTrigger);
      for (const [key, label] of way.keys) await pressTo(key, label);
      const path = [way.close, ...way.keys.map(([key]) => key)].join(", ");
      found.push(...(await markThenLeave("Tab")).map((fault) => `after ${path}: ${fault}`));
      execFileSync("xdotool", ["key", "Escape"]);
      await session.waitFor("the question closed", () =>
        session.execute<boolean>("return !document.querySelector('.logout-confirm-modal');"),
      );
    }
    return found;
  }

  // The diagram viewer: its close button has the focus, and Tab goes round to its first control by script.
  async function walkDiagramViewer(): Promise<string[]> {
    await openWorkspaceFile(session, "Roadmap.md");
    const expand = "[aria-label='Document preview'] [aria-label='Expand Mermaid diagram']";
    // The desktop engine may take some seconds to draw a diagram on a busy machine.
    await session.waitFor("the diagram drawn", () => usable(session, expand), 60_000);
    await session.execute(`document.querySelector(${JSON.stringify(expand)}).focus();`);
    await pressTo("Return", "Close expanded diagram");
    const found = await markThenLeave("Tab");
    assert.equal(await focusedLabel(), "Zoom out");
    found.push(...(await markThenLeave("Tab")));
    execFileSync("xdotool", ["key", "Escape"]);
    await session.waitFor("the viewer closed", () =>
      session.execute<boolean>("return !document.querySelector('.mermaid-viewer');"),
    );
    return found;
  }

  for (const theme of ["light", "dark"])
    test(`a PDF draft's preview frame, the log-out question and the diagram viewer show a mark, ${theme} theme`, async () => {
      await showTheme(theme);
      const found = [
        ...(await walkPdfPreview()).map((fault) => `PDF preview: ${fault}`),
        ...(await walkLogoutQuestion()).map((fault) => `log-out question: ${fault}`),
        ...(await walkDiagramViewer()).map((fault) => `diagram viewer: ${fault}`),
      ];
      assert.deepEqual(found, []);
    });

  for (const theme of ["light", "dark"])
    test(`every item of the profile, project, rail and folder menus shows a mark, ${theme} theme`, async () => {
      await showTheme(theme);
      const found: string[] = [];
      for (const menu of menus) {
        await showRoute(menu.route, menu.opener);
        found.push(...(await walkMenu(menu, theme)).map((fault) => `${menu.name} menu: ${fault}`));
      }
      assert.deepEqual(found, []);
    });
});
