// The sign-up screen in the real program's signed-out window: each field the Tab key brings the focus to is
// scrolled into the window whole, with the focus mark drawn around it (WebKitGTK's own scroll on a focus left
// the Password field half below the window's edge).
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/register.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import {
  clickOnSignedOutScreen,
  clickText,
  freshEnvironment,
  startDesktop,
  usable,
  waitOnSignedOutScreen,
  windowId,
  type Desktop,
} from "./program";
import type { Session } from "./webdriver";

type Shown = { id: string; top: number; bottom: number; left: number; right: number; width: number; height: number };

// The focused element's box grown by its outline (width and offset), and the window's size.
const focusedWithMark = `
  const element = document.activeElement;
  const style = getComputedStyle(element);
  const mark = style.outlineStyle === "none" ? 0 : parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
  const box = element.getBoundingClientRect();
  return { id: element.id, top: box.top - mark, bottom: box.bottom + mark, left: box.left - mark,
    right: box.right + mark, width: innerWidth, height: innerHeight };`;

describe("the sign-up screen in the desktop", () => {
  let desktop: Desktop;
  let session: Session;

  before(async () => {
    desktop = await startDesktop(freshEnvironment("register"));
    session = await desktop.launch();
    await session.waitFor("the connect form", () => usable(session, "form #korvane-url"));
    await session.type(await session.find("#korvane-url"), desktop.server.url);
    await clickOnSignedOutScreen(session, "form button[type=submit]");
    await session.waitFor("the sign-in form", () => usable(session, "#login-email"));
    await clickText(session, "button", "Sign up");
    await waitOnSignedOutScreen(session, "#register-full-name");
    await session.waitFor("the first field focused", () =>
      session.execute<boolean>("return document.activeElement?.id === 'register-full-name';"),
    );
    // There is no window manager: the window is given the keyboard directly.
    execFileSync("xdotool", ["windowfocus", "--sync", windowId()]);
  });

  after(async () => {
    await desktop?.stop();
  });

  test("Tab brings each field into the window with its focus mark", async () => {
    for (const id of ["register-email", "register-invite-key", "register-password"]) {
      execFileSync("xdotool", ["key", "Tab"]);
      const shown = await session.waitFor(`#${id} focused`, async () => {
        const focused = await session.execute<Shown>(focusedWithMark);
        return focused.id === id ? focused : null;
      });
      assert.ok(shown.bottom > shown.top, id);
      assert.ok(
        shown.top >= 0 && shown.bottom <= shown.height,
        `${id}: ${shown.top}–${shown.bottom} of ${shown.height}`,
      );
      assert.ok(shown.left >= 0 && shown.right <= shown.width, `${id}: ${shown.left}–${shown.right} of ${shown.width}`);
    }
  });
});
