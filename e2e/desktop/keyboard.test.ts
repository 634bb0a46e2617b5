// The keyboard in the real program's menus and dialogs, with key presses sent through the X server as a
// keyboard sends them: under X11, Shift+Tab arrives as the ISO_Left_Tab key symbol, which WebKitGTK hands
// to the page with the key "Unidentified" and the code "Tab".
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/keyboard.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { freshEnvironment, openWorkspaceFile, startDesktop, usable, windowId, type Desktop } from "./program";
import type { Session } from "./webdriver";

// What names the focused element: its label, else the text of its label element, else its text; the profile
// button by its class, as its text is the user's.
const profileButton = "the profile button";
const focusedName = `const el = document.activeElement;
  if (!el || el === document.body) return null;
  if (el.matches(".profile-trigger")) return ${JSON.stringify(profileButton)};
  return el.getAttribute("aria-label") || el.labels?.[0]?.textContent.trim() || el.textContent.trim();`;

describe("the keyboard in the desktop program", () => {
  let desktop: Desktop;
  let session: Session;

  before(async () => {
    desktop = await startDesktop(freshEnvironment("keyboard"));
    session = await desktop.launch();
    await session.waitFor("the connect form", () => usable(session, "form #korvane-url"));
    // There is no window manager: the window is given the keyboard directly.
    execFileSync("xdotool", ["windowfocus", "--sync", windowId()]);
  });

  after(async () => {
    await desktop?.stop();
  });

  const focused = () => session.execute<string | null>(focusedName);

  // Presses `keys` on the X keyboard and waits until the focus is on `name`.
  async function press(keys: string, name: string): Promise<void> {
    execFileSync("xdotool", ["key", keys]);
    await session.waitFor(`the focus on "${name}" after ${keys}`, async () => (await focused()) === name);
  }

  // Presses `keys` and waits until the focus has left `from`; gives where it went.
  async function pressAway(keys: string, from: string | null): Promise<string | null> {
    execFileSync("xdotool", ["key", keys]);
    await session.waitFor(`the focus to leave "${from}" after ${keys}`, async () => (await focused()) !== from);
    return focused();
  }

  const valueOf = (css: string) =>
    session.execute<string | null>(`return document.querySelector(${JSON.stringify(css)})?.value ?? null;`);

  // Types `text` on the X keyboard, as a user does, with nothing clicked first.
  function typeKeys(text: string) {
    execFileSync("xdotool", ["type", "--delay", "20", text]);
  }

  // Signs in from the sign-in screen by the keyboard alone: the e-mail typed where the focus starts, Tab, the
  // password, Return.
  async function signInByKeys(email: string, password: string) {
    await session.waitFor("the sign-in form's e-mail focused", async () => (await focused()) === "Email");
    typeKeys(email);
    await session.waitFor(`the e-mail "${email}"`, async () => (await valueOf("#login-email")) === email);
    await press("Tab", "Password");
    typeKeys(password);
    await session.waitFor("the password typed", async () => (await valueOf("#login-password")) === password);
    execFileSync("xdotool", ["key", "Return"]);
    await session.waitFor("the signed-in layout", () => usable(session, "[aria-label='Korvane intelligence hub']"));
    // The chat page gives its composer the focus in a frame after it shows; the steps go on after that.
    await session.waitFor("the composer focused", async () => (await focused()) === "Ask Korvane");
  }

  test("a new user's first keys go into the connect screen's address, then into the sign-in form's e-mail", async () => {
    typeKeys(desktop.server.url);
    await session.waitFor("the address typed", async () => (await valueOf("#korvane-url")) === desktop.server.url);
    execFileSync("xdotool", ["key", "Return"]);
    await session.waitFor("the sign-in form", () => usable(session, "#login-email"));
    await signInByKeys("demo@korvane.local", "demo-password");
  });

  test("the profile menu takes the focus and walks its items by the arrow keys, Home and End", async () => {
    await session.click(await session.find(".profile-trigger"));
    await session.waitFor("the first item focused", async () => (await focused()) === "User management");
    await press("Down", "Settings");
    await press("End", "Log out");
    await press("Down", "User management");
    await press("Up", "Log out");
    await press("Home", "User management");
    await press("Escape", profileButton);
    assert.equal(await session.execute<boolean>("return !document.querySelector('[role=menu]');"), true);
  });

  test("Shift+Tab stays inside the log-out question; Escape closes it and the focus goes back", async () => {
    await session.click(await session.find(".profile-trigger"));
    await session.waitFor("the first item focused", async () => (await focused()) === "User management");
    await press("End", "Log out");
    await press("Return", "Cancel");
    assert.ok(await usable(session, "[role=dialog][aria-label='Confirm log out']"));
    const inDialog = "return !!document.activeElement?.closest('[role=dialog]');";
    // Round the three controls twice.
    let at: string | null = "Cancel";
    const seen: string[] = [];
    for (let step = 0; step < 6; step += 1) {
      at = await pressAway("shift+Tab", at);
      assert.ok(await session.execute<boolean>(inDialog), `Shift+Tab moved the focus out of the dialog, to "${at}"`);
      seen.push(at ?? "");
    }
    assert.deepEqual(seen, [
      "Close logout confirmation",
      "Log out",
      "Cancel",
      "Close logout confirmation",
      "Log out",
      "Cancel",
    ]);
    await press("Tab", "Log out");
    await press("Escape", profileButton);
    assert.equal(await session.execute<boolean>("return !document.querySelector('[role=dialog]');"), true);
  });

  test("Shift+Tab stays inside the settings opened from the profile menu; Escape closes them and the focus goes back", async () => {
    await session.execute("document.querySelector('.profile-trigger').focus();");
    await press("Return", "User management");
    await press("Down", "Settings");
    await press("Return", "Close settings");
    const inSettings = "return !!document.activeElement?.closest(\"[role=dialog][aria-label='Settings']\");";
    // Round the dialog's controls on the Account tab once, the two buttons of that tab being disabled.
    let at: string | null = "Close settings";
    const seen: string[] = [];
    for (let step = 0; step < 11; step += 1) {
      at = await pressAway("shift+Tab", at);
      assert.ok(
        await session.execute<boolean>(inSettings),
        `Shift+Tab moved the focus out of the settings, to "${at}"`,
      );
      seen.push(at ?? "");
    }
    assert.deepEqual(seen, [
      "New password",
      "Current password",
      "Email",
      "Name",
      "DictationSpeech-to-text",
      "ChatScroll behavior",
      "WorkspaceSlack",
      "AppsCustom and MCPs",
      "ConnectionsPersonal apps",
      "AccountProfile",
      "Close settings",
    ]);
    await press("shift+Tab", "New password");
    await press("Tab", "Close settings");
    await press("Escape", profileButton);
    assert.equal(await session.execute<boolean>("return !document.querySelector('[role=dialog]');"), true);
  });

  test("administration keeps the focus inside as a dialog; Escape closes it and the focus goes back", async () => {
    await session.execute("document.querySelector('.profile-trigger').focus();");
    await press("Return", "User management");
    await press("Return", "Close admin settings");
    const inAdmin = "return !!document.activeElement?.closest(\"[aria-label='Admin settings']\");";
    let at: string | null = "Close admin settings";
    const seen: string[] = [];
    for (let step = 0; step < 8; step += 1) {
      at = await pressAway("shift+Tab", at);
      assert.ok(await session.execute<boolean>(inAdmin), `Shift+Tab moved the focus out of administration, to "${at}"`);
      seen.push(at ?? "");
    }
    // Backwards from the close button, the first stop is the last control of the page.
    assert.notEqual(seen[0], "Close admin settings");
    await press("Escape", profileButton);
    assert.equal(await session.execute<boolean>("return location.hash.endsWith('/chat');"), true);
    assert.equal(
      await session.execute<boolean>("return !document.querySelector(\"[aria-label='Admin settings']\");"),
      true,
    );
  });

  for (const keys of ["Menu", "shift+F10"])
    test(`${keys} on a pinned application's button opens its menu, as a right-click does`, async () => {
      await session.execute("document.querySelector(\"[aria-label='Open Sales dashboard']\").focus();");
      await session.waitFor(
        "the application's button focused",
        async () => (await focused()) === "Open Sales dashboard",
      );
      await press(keys, "Delete");
      assert.ok(await usable(session, "[role=menu][aria-label='Sales dashboard actions']"));
      await press("Escape", "Open Sales dashboard");
      assert.equal(await session.execute<boolean>("return !document.querySelector('[role=menu]');"), true);
    });

  test("the diagram viewer keeps the keyboard after a click on the picture", async () => {
    await openWorkspaceFile(session, "Roadmap.md");
    const expand = "[aria-label='Document preview'] [aria-label='Expand Mermaid diagram']";
    // The desktop engine may take some seconds to draw a diagram on a busy machine.
    await session.waitFor("the diagram drawn", () => usable(session, expand), 60_000);
    await session.click(await session.find(expand));
    await press("Escape", "Expand Mermaid diagram");
    await session.click(await session.find(expand));
    await session.waitFor(
      "the viewer's close button focused",
      async () => (await focused()) === "Close expanded diagram",
    );
    await session.click(await session.find(".mermaid-viewer-canvas"));
    const inViewer = "return !!document.activeElement?.closest(\"[aria-label='Expanded Mermaid diagram']\");";
    assert.ok(await session.execute<boolean>(inViewer), "the click on the picture took the focus out of the viewer");
    await press("shift+Tab", "Close expanded diagram");
    await press("Tab", "Zoom out");
    await session.click(await session.find(".mermaid-viewer-canvas"));
    await press("Escape", "Expand Mermaid diagram");
    assert.equal(await session.execute<boolean>("return !document.querySelector('.mermaid-viewer');"), true);
    await session.click(await session.find("[aria-label='Show chats']"));
  });

  test("after a sign-out, the next user's e-mail replaces the last one's rather than going into the password", async () => {
    await session.execute("document.querySelector('.profile-trigger').focus();");
    await press("Return", "User management");
    await press("End", "Log out");
    await press("Return", "Cancel");
    await press("Tab", "Log out");
    execFileSync("xdotool", ["key", "Return"]);
    // The connect form comes back with the address kept and selected: Return goes on with it.
    await session.waitFor("the connect form's address focused", async () => (await focused()) === "Korvane URL");
    execFileSync("xdotool", ["key", "Return"]);
    await session.waitFor("the sign-in form", () => usable(session, "#login-email"));
    assert.equal(await valueOf("#login-email"), "demo@korvane.local");
    await signInByKeys("member@korvane.local", "member-password");
    assert.equal(await session.execute<string>("return document.querySelector('.avatar').textContent;"), "M");
  });
});
