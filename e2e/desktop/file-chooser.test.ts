// The GTK file chooser that the composer's "Attach files" opens in the real program, worked with the X server's
// mouse and keys as a user works it: the program's terminal stays free of Gtk-CRITICAL lines. While a driver
// controls the page the engine answers the chooser itself, so the program signs in under the driver once and then
// runs on its own, signed in by its kept token, and is read through the accessibility bus.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/file-chooser.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, test } from "node:test";
import { nameOwned, until } from "./keyring";
import {
  applicationId,
  freshEnvironment,
  korvaneBinary,
  signIn,
  startDesktop,
  windowId,
  windowNamed,
  type Desktop,
} from "./program";

type Box = { x: number; y: number; width: number; height: number };

const accessible = new URL("./accessible.py", import.meta.url).pathname;

// A recently used files list of GTK's that holds `path`, so that the chooser's Recent view has a row.
function recentlyUsed(path: string): string {
  const now = new Date().toISOString();
  return `<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks"
      xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="${pathToFileURL(path).href}" added="${now}" modified="${now}" visited="${now}">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="text/plain"/>
        <bookmark:applications>
          <bookmark:application name="korvane" exec="&apos;korvane %u&apos;" modified="${now}" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
`;
}

describe("the GTK file chooser of the desktop composer", () => {
  let desktop: Desktop;
  let program: ChildProcess | undefined;
  let stderr = "";
  let notes: string;

  before(async () => {
    const fresh = freshEnvironment("file-chooser");
    // The chooser's folder is the program's working folder, where the file is not: it shows only in Recent.
    const work = join(fresh.home, "work");
    mkdirSync(work);
    mkdirSync(join(fresh.home, "attach"));
    notes = join(fresh.home, "attach", "notes.txt");
    writeFileSync(notes, "Meeting notes\n");
    const data = fresh.env.XDG_DATA_HOME!;
    mkdirSync(data, { recursive: true });
    writeFileSync(join(data, "recently-used.xbel"), recentlyUsed(notes));

    desktop = await startDesktop(fresh, work);
    const session = await desktop.launch();
    await signIn(session, desktop.server.url);
    await session.close();
    await until("the driven program to quit", async () => !(await nameOwned(applicationId)));

    program = spawn(korvaneBinary(), [], { env: fresh.env, cwd: work, stdio: ["ignore", "ignore", "pipe"] });
    program.stderr?.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  });

  after(async () => {
    if (program && program.exitCode === null) {
      const ended = new Promise((done) => program!.once("exit", done));
      program.kill("SIGTERM");
      await ended;
    }
    await desktop?.stop();
  });

  // Waits until the program shows an accessible of `role` named `label`, and gives its box on the screen.
  async function shown(role: string, label: string): Promise<Box> {
    let box: Box | null = null;
    await until(`the ${role} "${label}"`, async () => {
      const found = execFileSync("/usr/bin/python3", [accessible, "box", basename(korvaneBinary()), role, label]);
      box = JSON.parse(found.toString()) as Box | null;
      return box !== null;
    });
    return box!;
  }

  function click(box: Box, times = 1): void {
    const [x, y] = [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
    execFileSync("xdotool", ["mousemove", `${x}`, `${y}`, "click", "--repeat", `${times}`, "1"]);
  }

  test("Ctrl+L in the Recent view, then a double-click on the file, attaches it with no Gtk-CRITICAL", async () => {
    const attach = await shown("PUSH_BUTTON", "Attach files");
    // There is no window manager: each window is given the keyboard directly.
    execFileSync("xdotool", ["windowfocus", "--sync", windowId()]);
    click(attach);
    let chooser: string | null = null;
    await until("the file chooser", async () => (chooser = windowNamed("^Select Files?$")) !== null);
    execFileSync("xdotool", ["windowfocus", "--sync", chooser!]);
    execFileSync("xdotool", ["key", "alt+r"]);
    const row = await shown("TABLE_CELL", basename(notes));
    // Ctrl+L opens the location bar over the Recent list and gives it the focus. Its keys go out at once, as a
    // quick hand's do: their release reaches the chooser before the bar is drawn.
    execFileSync("xdotool", ["key", "--delay", "0", "ctrl+l"]);
    await until("the list below the location bar", async () => (await shown("TABLE_CELL", basename(notes))).y > row.y);
    // The list under the bar can no longer be chosen from; Alt+R gives the Recent view back.
    execFileSync("xdotool", ["key", "alt+r"]);
    let back = row;
    await until(
      "the list back at the top",
      async () => (back = await shown("TABLE_CELL", basename(notes))).y === row.y,
    );
    click(back, 2);
    await shown("PUSH_BUTTON", `Remove ${basename(notes)}`);
    assert.equal(windowNamed("^Select Files?$"), null);
    const criticals = stderr.split("\n").filter((line) => line.includes("Gtk-CRITICAL"));
    assert.deepEqual(criticals, []);
  });
});
