// The page's alert, confirm and prompt in the real program: the shell shows
// them as its own dialogs, titled with the program's name over its window,
// and the user's answer reaches the page.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/script-dialogs.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { freshEnvironment, startProgram, windowId, type Program } from "./program";
import type { Session } from "./webdriver";

// The visible windows titled exactly with the program's name.
function programNamedWindows(): string[] {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Korvane$"]).toString().trim().split("\n");
  } catch {
    return [];
  }
}

function transientFor(window: string): string {
  const text = execFileSync("xprop", ["-id", window, "WM_TRANSIENT_FOR"]).toString();
  const id = /window id # (0x[0-9a-f]+)/.exec(text)?.[1];
  return id ? String(Number(id)) : "";
}

const cases: { name: string; call: string; keys: string[]; answer: unknown }[] = [
  { name: "a confirm accepted", call: "window.confirm('Delete folder “Plans”?')", keys: ["Return"], answer: true },
  { name: "a confirm cancelled", call: "window.confirm('Delete folder “Plans”?')", keys: ["Escape"], answer: false },
  { name: "an alert", call: "window.alert('Saved.') ?? 'closed'", keys: ["Return"], answer: "closed" },
  {
    name: "a prompt answered",
    call: "window.prompt('Name?', 'Plans')",
    keys: ["End", "2", "Return"],
    answer: "Plans2",
  },
  { name: "a prompt cancelled", call: "window.prompt('Name?', 'Plans')", keys: ["Escape"], answer: null },
];

describe("the page's script dialogs in the desktop", () => {
  let program: Program;
  let session: Session;
  let main: string;

  before(async () => {
    program = await startProgram(freshEnvironment("script-dialogs"));
    session = await program.launch();
    await session.waitFor("the page", () => session.execute<boolean>("return document.readyState === 'complete';"));
    main = windowId();
  });

  after(async () => {
    await program?.stop();
  });

  for (const c of cases) {
    test(`${c.name} is the shell's own dialog and answers the page`, async () => {
      const before = new Set(programNamedWindows());
      // Called from a timer, so that this command returns while the page waits on the dialog.
      await session.execute(`window.__answer = "pending"; setTimeout(() => { window.__answer = ${c.call}; }, 0);`);
      // No driver command while the dialog is open: the driver would answer it itself.
      let dialog = "";
      const deadline = Date.now() + 30_000;
      while (!dialog && Date.now() < deadline) {
        dialog = programNamedWindows().find((id) => id && !before.has(id) && id !== main) ?? "";
        if (!dialog) await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.ok(dialog, "no dialog titled with the program's name appeared");
      assert.equal(transientFor(dialog), main);
      // There is no window manager: the dialog is given the keyboard directly.
      execFileSync("xdotool", ["windowfocus", "--sync", dialog]);
      for (const key of c.keys) execFileSync("xdotool", ["key", "--clearmodifiers", key]);
      const answer = await session.waitFor("the answer", async () => {
        const value = await session.execute<unknown>("return window.__answer;");
        return value === "pending" ? undefined : { value };
      });
      assert.deepEqual(answer.value, c.answer);
    });
  }
});
