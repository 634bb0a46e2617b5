// "Download file" of a file in the real program: the page's download reaches
// the program's save dialog, and the bytes land at the path chosen there.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/download.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  clickText,
  freshEnvironment,
  openWorkspaceFile,
  saveThroughDialog,
  signIn,
  startDesktop,
  usable,
  windowNamed,
  type Desktop,
} from "./program";
import { waitBoundMs } from "./webdriver";

describe("a download in the desktop", () => {
  let desktop: Desktop;
  let target: string;

  before(async () => {
    const fresh = freshEnvironment("download");
    target = join(fresh.home, "chosen", "report.pdf");
    execFileSync("mkdir", ["-p", dirname(target)]);
    desktop = await startDesktop(fresh);
  });

  after(async () => {
    await desktop?.stop();
  });

  test("saves the file's bytes where the save dialog says", async () => {
    const s = await desktop.launch();
    await signIn(s, desktop.server.url);
    await openWorkspaceFile(s, "assets", "q3-report.pdf");
    await s.waitFor("the preview", () => usable(s, "iframe.file-browser-asset-frame"));
    await clickText(s, "section[aria-label='Document preview'] button", "Download file");

    // The dialog has no window manager around it: it is given the focus, and
    // its name field (focused, holding the suggested name) takes the whole path.
    // Keys sent while it still reads its folder are dropped, so the path is
    // typed again (at most every two seconds) until the dialog closes.
    const dialog = await s.waitFor("the save dialog", async () => windowNamed("^Save file$"), 2 * waitBoundMs);
    await saveThroughDialog(s, dialog, target, () => existsSync(target) && readFileSync(target).includes("Q3 report"));
    const bytes = readFileSync(target);
    assert.equal(bytes.subarray(0, 5).toString(), "%PDF-");
    assert.ok(bytes.includes("%%EOF"));
  });
});
