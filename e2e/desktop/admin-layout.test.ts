// The admin users table in the real program's engine at the window sizes people use: each row's role select
// shows its widest choice whole and each e-mail address takes one line, in the light and the dark theme.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/admin-layout.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { usersRowLayouts } from "../usersTableLayout";
import { freshEnvironment, repoRoot, signIn, startDesktop, usable, windowId, type Desktop } from "./program";
import type { Session } from "./webdriver";

const screenshots = process.env.KORVANE_SCREENSHOTS ?? resolve(repoRoot, "build/native/screenshots/admin-layout");

describe("the admin users table in the desktop program", () => {
  let desktop: Desktop;
  let session: Session;

  before(async () => {
    mkdirSync(screenshots, { recursive: true });
    desktop = await startDesktop(freshEnvironment("admin-layout"));
    session = await desktop.launch();
    await signIn(session, desktop.server.url);
    await session.execute(`location.hash = "#/admin";`);
    await session.waitFor("the deactivated switch", () => usable(session, ".admin-page .settings-check input"));
    await session.click(await session.find(".admin-page .settings-check input"));
  });

  after(async () => {
    await desktop?.stop();
  });

  for (const theme of ["light", "dark"] as const)
    for (const width of [1100, 1020, 900])
      test(`shows every role whole and every address on one line at ${width} px, ${theme} theme`, async () => {
        execFileSync("xdotool", ["windowsize", windowId(), String(width), "760"]);
        await session.execute(
          `const toggle = document.querySelector("[aria-label='Switch to ${theme === "dark" ? "dark" : "light"} mode']");
           if (toggle) toggle.click();`,
        );
        // Laid out for good: the layout's own moves (the chat list folding away as the page opens) have ended.
        await session.waitFor(`the ${theme} theme at ${width} px`, () =>
          session.execute<boolean>(
            `return document.documentElement.dataset.theme === arguments[0] && innerWidth === arguments[1] &&
               document.querySelectorAll(".admin-table tbody tr").length === 4 && document.getAnimations().length === 0;`,
            theme,
            width,
          ),
        );
        const layouts = await session.run(usersRowLayouts);
        // The screenshot shows what was painted: the new size is painted in a frame after it is laid out.
        await session.executeAsync("requestAnimationFrame(() => requestAnimationFrame(arguments[0]));");
        writeFileSync(join(screenshots, `admin-users-${width}-${theme}.png`), await session.screenshot());
        for (const row of layouts) {
          assert.equal(row.addressLines, 1, `${row.address} on one line`);
          assert.ok(row.addressWhole, `${row.address} whole`);
          assert.ok(row.withinPane, `the row of ${row.address} within the pane`);
          assert.ok(
            row.roleWidth >= row.roleNeeds - 0.5,
            `${row.address}: role select ${row.roleWidth} px of ${row.roleNeeds}`,
          );
        }
      });
});
