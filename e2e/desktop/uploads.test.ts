// Files attached in the real program's composer, signed in against the
// devserver: a file over the bound is refused before it is read, and a large
// one below it costs the program a small multiple of its size.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/uploads.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { memoryMiB, programProcesses } from "./processes";
import { freshEnvironment, signIn, startDesktop, usable, type Desktop } from "./program";
import type { Session } from "./webdriver";

const mib = 1024 * 1024;
const bound = 63 * mib;

describe("attachments in the desktop composer", () => {
  let desktop: Desktop;
  let session: Session;

  before(async () => {
    desktop = await startDesktop(freshEnvironment("uploads"));
    session = await desktop.launch();
    await signIn(session, desktop.server.url);
    await session.waitFor("the composer", () => usable(session, "[data-testid='composer-file-input']"));
  });

  after(async () => {
    await desktop?.stop();
  });

  // Attaches a file of `size` bytes and waits for its chip to settle; gives
  // the chip's error (or "ready") and how much the program's peak grew.
  async function attach(name: string, size: number): Promise<{ outcome: string; grownMiB: number }> {
    const program = programProcesses(desktop.driver.pid ?? 0).find((p) => p.name === "korvane")!;
    const before = memoryMiB(program.pid).now;
    writeFileSync(`/proc/${program.pid}/clear_refs`, "5");
    await session.execute(
      `const [name, size] = arguments;
       const input = document.querySelector("[data-testid='composer-file-input']");
       const files = new DataTransfer();
       files.items.add(new File([new Uint8Array(size).fill(97)], name));
       input.files = files.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));`,
      name,
      size,
    );
    const outcome = await session.waitFor(
      `the chip of ${name}`,
      () =>
        session.execute<string | null>(
          `const chip = [...document.querySelectorAll(".attachment-chip")].find((c) => c.textContent.includes(arguments[0]));
           if (!chip || chip.classList.contains("attachment-chip--uploading") || chip.classList.contains("attachment-chip--queued")) return null;
           return chip.querySelector(".attachment-chip__error")?.textContent ?? "ready";`,
          name,
        ),
      120_000,
    );
    return { outcome, grownMiB: memoryMiB(program.pid).peak - before };
  }

  test("refuses a file over 63 MiB from its size, without the program seeing its bytes", async () => {
    const { outcome, grownMiB } = await attach("over.md", bound + 1);
    assert.equal(outcome, '"over.md" is larger than 63 MiB, the largest file the Korvane server accepts.');
    assert.ok(grownMiB < 32, `the program grew by ${grownMiB} MiB`);
  });

  test("uploads a 32 MiB file with the program's peak within a small multiple of it", async () => {
    const { outcome, grownMiB } = await attach("large.md", 32 * mib);
    assert.equal(outcome, "ready");
    assert.ok(grownMiB <= 5 * 32, `the program grew by ${grownMiB} MiB`);
  });
});
