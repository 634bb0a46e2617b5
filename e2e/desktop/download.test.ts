// "Download file" of a file in the real program: the page's download reaches
// the program's save dialog, and the bytes land at the path chosen there.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/download.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startDevServer, type RunningDevServer } from "./devserver";
import { startKeyring } from "./keyring";
import { freshEnvironment, korvaneBinary } from "./program";
import { Driver, type Session } from "./webdriver";

function saveDialog(): string | null {
  try {
    const found = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Save file$"]).toString().trim();
    return found.split("\n")[0] || null;
  } catch {
    return null;
  }
}

describe("a download in the desktop", () => {
  let keyring: ChildProcess | undefined;
  let server: RunningDevServer;
  let driver: Driver;
  let target: string;
  let session: Session | undefined;

  before(async () => {
    const fresh = freshEnvironment("download");
    target = join(dirname(fresh.config), "chosen", "report.pdf");
    execFileSync("mkdir", ["-p", dirname(target)]);
    keyring = await startKeyring(fresh.env);
    server = await startDevServer();
    driver = await Driver.start(fresh.env);
  });

  after(async () => {
    await session?.close().catch(() => undefined);
    await driver?.stop();
    server?.stop();
    keyring?.kill("SIGTERM");
  });

  const present = (s: Session, css: string) =>
    s.execute<boolean>("const el = document.querySelector(arguments[0]); return !!el && !el.disabled;", css);

  const clickText = (s: Session, css: string, text: string) =>
    s.waitFor(`"${text}"`, () =>
      s.execute<boolean>(
        `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
         if (!el) return false;
         el.click();
         return true;`,
        css,
        text,
      ),
    );

  test("saves the file's bytes where the save dialog says", async () => {
    session = await driver.session(korvaneBinary());
    const s = session;
    await s.waitFor("the connect form", () => present(s, "form #korvane-url"));
    await s.type(await s.find("#korvane-url"), server.url);
    await s.click(await s.find("form button[type=submit]"));
    await s.waitFor("the sign-in form", () => present(s, "#login-email"));
    await s.type(await s.find("#login-email"), "demo@korvane.local");
    await s.type(await s.find("#login-password"), "demo-password");
    await s.click(await s.find("form button[type=submit]"));
    await s.waitFor("the signed-in layout", () => present(s, "[aria-label='Show files']"), 30_000);

    await s.click(await s.find("[aria-label='Show files']"));
    const tree = "nav[aria-label='File areas'] button";
    await clickText(s, tree, "Workspace");
    await clickText(s, tree, "assets");
    await clickText(s, tree, "q3-report.pdf");
    await s.waitFor("the preview", () => present(s, "iframe.file-browser-asset-frame"));
    await clickText(s, "section[aria-label='Document preview'] button", "Download file");

    // The dialog has no window manager around it: it is given the focus, and
    // its name field (focused, holding the suggested name) takes the whole path.
    // Keys sent while it still reads its folder are dropped, so the path is
    // typed again (at most every two seconds) until the dialog closes.
    const dialog = await s.waitFor("the save dialog", async () => saveDialog(), 30_000);
    let typedAt = 0;
    await s.waitFor(
      "the saved file",
      async () => {
        if (saveDialog() === dialog && Date.now() - typedAt > 2_000) {
          typedAt = Date.now();
          execFileSync("xdotool", ["windowfocus", dialog]);
          execFileSync("xdotool", ["key", "ctrl+a"]);
          execFileSync("xdotool", ["type", "--delay", "20", target]);
          execFileSync("xdotool", ["key", "Return"]);
          return false;
        }
        return existsSync(target) && readFileSync(target).includes("Q3 report");
      },
      30_000,
    );
    const bytes = readFileSync(target);
    assert.equal(bytes.subarray(0, 5).toString(), "%PDF-");
    assert.ok(bytes.includes("%%EOF"));
  });
});
