// The composer's placeholder as the X server shows it, in the real program, after each question sent in a
// conversation while its answer is held: WebKitGTK repainted only the sent text's width of the emptied box, which
// left the placeholder cut there once the conversation had a few turns.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/composer-placeholder.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freshEnvironment, signIn, startDesktop, usable, windowId, type Desktop } from "./program";
import type { Session } from "./webdriver";

const box = "textarea[aria-label='Ask Korvane']";
// A question about as wide as the placeholder's first words.
const question = "Summarize the onboarding";
const sends = 6;
// The caret blinks at the box's left edge; the placeholder is compared to the right of it.
const caretMargin = 12;

describe("the composer's placeholder in the desktop program", () => {
  let desktop: Desktop;
  let session: Session;
  const shots = mkdtempSync(join(tmpdir(), "korvane-placeholder-"));

  const control = (path: string, body?: unknown) =>
    fetch(`${desktop.server.url}/__control/${path}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body ?? {}),
    });

  // The box's drawn pixels, right of the caret, from the X server, as a PNG file.
  async function boxOnScreen(name: string): Promise<string> {
    // Two frames: the one that empties the box, and one after it is on screen.
    await session.executeAsync(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
    );
    const rect = await session.execute<{ x: number; y: number; width: number; height: number }>(
      `const r = document.querySelector(${JSON.stringify(box)}).getBoundingClientRect();
       return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };`,
    );
    const file = join(shots, `${name}.png`);
    const crop = `${rect.width - caretMargin}x${rect.height}+${rect.x + caretMargin}+${rect.y}`;
    execFileSync("import", ["-window", windowId(), "-crop", crop, "+repage", file]);
    return file;
  }

  // How many pixels differ between two PNG files: compare writes the count to standard error.
  function differingPixels(a: string, b: string): number {
    const run = spawnSync("compare", ["-metric", "AE", a, b, "null:"], { encoding: "utf8" });
    return Number.parseFloat(run.stderr);
  }

  const busy = () => usable(session, "button[aria-label='Stop generation']");

  before(async () => {
    desktop = await startDesktop(freshEnvironment("placeholder"));
    session = await desktop.launch();
    await signIn(session, desktop.server.url);
    await session.click(await session.find(".conversation-group-toggle"));
    await session.waitFor("a conversation", () => usable(session, ".conversation-item"));
    await session.click(await session.find(".conversation-item"));
    await session.waitFor("the conversation's messages", () =>
      session.execute<boolean>("return document.querySelectorAll('.message-list__window > *').length > 0;"),
    );
    // There is no window manager: the window is given the keyboard directly.
    execFileSync("xdotool", ["windowfocus", "--sync", windowId()]);
  });

  after(async () => {
    await desktop?.stop();
  });

  test("is drawn whole after each question sent, while its answer waits", async () => {
    await session.click(await session.find(box));
    const whole = await boxOnScreen("whole");
    for (let send = 1; send <= sends; send += 1) {
      assert.equal((await control("chat-script", { answer: "Held.", pauseBeforeSteps: [0] })).status, 201);
      execFileSync("xdotool", ["type", "--delay", "20", question]);
      await session.waitFor("the question typed", () =>
        session.execute<boolean>(
          `return document.querySelector(${JSON.stringify(box)}).value === arguments[0];`,
          question,
        ),
      );
      execFileSync("xdotool", ["key", "Return"]);
      await session.waitFor(
        "the turn waiting with the box emptied",
        async () =>
          (await busy()) &&
          (await session.execute<boolean>(`return document.querySelector(${JSON.stringify(box)}).value === "";`)),
      );
      const shown = await boxOnScreen(`send-${send}`);
      assert.equal(
        differingPixels(whole, shown),
        0,
        `send ${send}: the placeholder differs (${shown} against ${whole})`,
      );
      await control("chat-resume");
      await session.waitFor("the answer ended", async () => !(await busy()));
    }
  });
});
