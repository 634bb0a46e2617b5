// The connect screen in the real program's web view: WebKitGTK's url input
// must leave the judging of what is typed to the page, which answers with its
// own texts and stays on the screen.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/connect.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { clickOnSignedOutScreen, freshEnvironment, startProgram, type Program } from "./program";
import type { Session } from "./webdriver";

const cases: { typed: string; message: string }[] = [
  { typed: "10.0.0.5:8000", message: "Enter a valid Korvane URL." },
  { typed: "not a url", message: "Enter a valid Korvane URL." },
  { typed: "   ", message: "Enter your Korvane URL." },
  { typed: "http://", message: "Enter a valid Korvane URL." },
];

describe("the connect screen in the desktop", () => {
  let program: Program;
  let session: Session | undefined;

  before(async () => {
    program = await startProgram(freshEnvironment("connect"));
    session = await program.launch();
  });

  after(async () => {
    await program?.stop();
  });

  for (const { typed, message } of cases) {
    test(`answers "${typed}" with its own text`, async () => {
      const s = session!;
      // A fresh page for each case, so that the answer seen below is this case's.
      await s.execute("window.__previousPage = true; location.reload();");
      await s.waitFor("the reloaded connect form", () =>
        s.execute<boolean>(
          "return !window.__previousPage && !!document.querySelector('form #korvane-url') && !document.querySelector('[role=alert]');",
        ),
      );
      await s.type(await s.find("#korvane-url"), typed);
      await clickOnSignedOutScreen(s, "form button[type=submit]");
      const shown = await s.waitFor("the answer", () =>
        s.execute<string | null>("return document.querySelector('[role=alert]')?.textContent ?? null;"),
      );
      assert.equal(shown, message);
      assert.ok(
        await s.execute<boolean>(
          "return [...document.querySelectorAll('h1, h2')].some((h) => h.textContent.trim() === 'Enter your Korvane URL');",
        ),
      );
      assert.equal(await s.execute("return localStorage.getItem('korvane.baseUrl.v1');"), null);
    });
  }
});
