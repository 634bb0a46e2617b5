// A plain text longer than WebKitGTK lets one element be, in the real program's reader: each part it is shown in
// is scrolled to its end by the X keyboard's keys, and the last part's end shows the text's last line. Ctrl+End is
// left out: WebKitGTK binds it to moving the caret, and it scrolls no part, however short.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/long-text.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { freshEnvironment, openWorkspaceFile, signIn, startDesktop, windowId, type Desktop } from "./program";
import type { Session } from "./webdriver";

// 2,700,000 lines, 54 million px at the reader's line height: the program's answer for it stays under its 8 MiB.
const lines = 2_700_000;
const parts = 2;

const partNav = "nav[aria-label='Parts of the text']";
// Where the pane stands, and whether the last drawn piece ends inside it.
const placeInPane = `
  const pane = document.querySelector(".file-browser-document-body");
  const pieces = document.querySelectorAll(".document-reader-plain-piece");
  const last = pieces[pieces.length - 1];
  const box = last.getBoundingClientRect(), view = pane.getBoundingClientRect();
  return { top: pane.scrollTop, end: pane.scrollHeight - pane.clientHeight, height: pane.scrollHeight,
    lastShown: box.bottom > view.top && box.bottom <= view.bottom, lastText: last.textContent.slice(-13),
    label: document.querySelector(${JSON.stringify(partNav)}).textContent };`;
type Place = { top: number; end: number; height: number; lastShown: boolean; lastText: string; label: string };

describe("a long plain text in the desktop program's reader", () => {
  let desktop: Desktop;
  let session: Session;

  before(async () => {
    desktop = await startDesktop(freshEnvironment("long-text"));
    const posted = await fetch(`${desktop.server.url}/__control/knowledge-events`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ path: "workspace/long.txt", content: `${"x\n".repeat(lines - 1)}the last line` }),
    });
    assert.equal(posted.status, 201);
    session = await desktop.launch();
    await signIn(session, desktop.server.url);
    await openWorkspaceFile(session, "long.txt");
    await session.waitFor("the parts of the text", () =>
      session.execute<boolean>(`return !!document.querySelector(${JSON.stringify(partNav)});`),
    );
    // There is no window manager: the window is given the keyboard directly.
    execFileSync("xdotool", ["windowfocus", "--sync", windowId()]);
  });

  after(async () => {
    await desktop?.stop();
  });

  const place = () => session.execute<Place>(placeInPane);

  // Presses `keys` and waits until the pane has moved from where it stood and holds still.
  async function press(keys: string): Promise<Place> {
    const before = await place();
    execFileSync("xdotool", ["key", keys]);
    let last = "";
    return session.waitFor(`the text to move on ${keys}`, async () => {
      const now = await place();
      const still = JSON.stringify(now) === last && now.top !== before.top;
      last = JSON.stringify(now);
      return still ? now : null;
    });
  }

  test("End shows each part's last piece, Return on Next part goes on, and the last part ends with the last line", async () => {
    const next = `${partNav} button:last-of-type`;
    await session.execute(`document.querySelector(${JSON.stringify(next)}).focus();`);
    for (let part = 1; part <= parts; part += 1) {
      const end = await press("End");
      assert.match(end.label, new RegExp(`^Previous partPart ${part} of ${parts}: `));
      assert.ok(end.height < 33_554_432, `part ${part}: ${end.height} px`);
      assert.equal(end.top, end.end, `part ${part} at its end`);
      assert.ok(end.lastShown, `part ${part}'s last piece shown`);
      if (part === parts) {
        assert.equal(end.lastText, "the last line");
        break;
      }
      await session.execute(`document.querySelector(${JSON.stringify(next)}).focus();`);
      execFileSync("xdotool", ["key", "Return"]);
      await session.waitFor(`part ${part + 1}`, async () => (await place()).label.includes(`Part ${part + 1} of`));
    }
    const top = await press("Home");
    assert.equal(top.top, 0);
    const down = await press("Next");
    assert.ok(down.top > 0 && down.top < down.end);
    const end = await press("End");
    assert.equal(end.lastText, "the last line");
    assert.ok(end.lastShown);
  });
});
