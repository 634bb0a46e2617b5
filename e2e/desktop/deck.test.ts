// A slide deck in the real program, opened in the file browser: its frame
// cannot reach the page's storage, document, functions or bridge, navigate the
// top frame or open a window, and "Print page" prints one slide a page through
// the program's print panel to a PDF.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/deck.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { clickText, freshEnvironment, openWorkspaceFile, signIn, startDesktop, type Desktop } from "./program";
import { waitBoundMs } from "./webdriver";

function pdfText(file: string): string {
  return execFileSync("pdftotext", [file, "-"]).toString();
}

function pdfPages(file: string): number {
  return Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [file]).toString())?.[1]);
}

function printPanel(): string | null {
  try {
    return (
      execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Print$"]).toString().trim().split("\n")[0] || null
    );
  } catch {
    return null;
  }
}

// Each attempt runs inside the deck's frame, as the deck's own code would.
const probeScript = `
  function attempt(action) {
    try { return "reached: " + String(action()); } catch (error) { return "blocked"; }
  }
  return {
    "parent storage": attempt(function () { return parent.localStorage.getItem("korvane.probe"); }),
    "parent document": attempt(function () { return parent.document.cookie; }),
    "top function": attempt(function () { return top.eval("1"); }),
    bridge: attempt(function () { return parent.__KORVANE__.invoke("korvane_auth_clear_refresh_token"); }),
    "top navigation": attempt(function () { top.location.href = "http://evil.test/"; return top.location.href; }),
    "popup storage": attempt(function () {
      var w = window.open("about:blank", "_blank");
      return w ? w.opener.parent.localStorage.getItem("korvane.probe") : "no window";
    }),
  };`;

describe("a slide deck in the desktop", () => {
  let desktop: Desktop;
  let workDir: string;

  before(async () => {
    const fresh = freshEnvironment("deck");
    // The file printer writes into the program's working folder.
    workDir = fresh.home;
    desktop = await startDesktop(fresh, workDir);
  });

  after(async () => {
    await desktop?.stop();
  });

  test("is isolated from the page and prints one slide a page", async () => {
    const s = await desktop.launch();
    await signIn(s, desktop.server.url);
    await openWorkspaceFile(s, "decks", "Kickoff.md");
    await s.execute("localStorage.setItem('korvane.probe', 'page secret');");
    const pageUrl = await s.url();

    const frame = await s.waitFor("the deck frame", async () => {
      const found = await s.find("section[aria-label='Document preview'] iframe.document-reader-html-frame");
      return found;
    });
    await s.switchToFrame(frame);
    await s.waitFor("the first slide", () =>
      s.execute<boolean>("return !!document.querySelector('.reveal .slides section h1');"),
    );
    const probes = await s.execute<Record<string, string>>(probeScript);
    await s.switchToFrame(null);
    assert.deepEqual(probes, {
      "parent storage": "blocked",
      "parent document": "blocked",
      "top function": "blocked",
      bridge: "blocked",
      "top navigation": "blocked",
      // The program opens no window for a frame's pop-up.
      "popup storage": "reached: no window",
    });
    assert.equal(await s.url(), pageUrl);
    assert.equal(await s.execute("return localStorage.getItem('korvane.probe');"), "page secret");

    // Printed through the program's print panel: the file printer's row, then
    // Print, clicked until the panel closes (Print stays grey until a row is chosen).
    await clickText(s, "section[aria-label='Document preview'] button", "Print page");
    const panel = await s.waitFor("the print panel", async () => printPanel(), 2 * waitBoundMs);
    const geometry = execFileSync("xdotool", ["getwindowgeometry", "--shell", panel]).toString();
    const at = (key: string) => Number(new RegExp(`${key}=(-?\\d+)`).exec(geometry)?.[1]);
    const clickPanel = (dx: number, dy: number) =>
      execFileSync("xdotool", ["mousemove", String(at("X") + dx), String(at("Y") + dy), "click", "1"]);
    const pdf = join(workDir, "output.pdf");
    let clickedAt = 0;
    await s.waitFor(
      "the printed PDF",
      async () => {
        // At most once a second, so that clicks do not pile up while the panel lists its printers.
        if (printPanel() === panel && Date.now() - clickedAt > 1_000) {
          clickedAt = Date.now();
          clickPanel(90, 86);
          clickPanel(579, 486);
          return false;
        }
        return existsSync(pdf) && pdfText(pdf).includes("Goals");
      },
      2 * waitBoundMs,
    );
    assert.equal(pdfPages(pdf), 2);
    // Slide paper: 998 by 728 pixels, wider than tall.
    assert.match(execFileSync("pdfinfo", [pdf]).toString(), /Page size:\s+749 x 546 pts/);
    const text = pdfText(pdf);
    assert.match(text, /Kickoff[\s\S]*Welcome, team\.[\s\S]*\f[\s\S]*Goals[\s\S]*Ship the desktop client/);
  });
});
