// Files attached in the real program's composer, signed in against the
// devserver: a file over the bound is refused before it is read, a large one
// below it costs the program a small multiple of its size, and the largest
// reaches the server byte for byte without the page ever holding it whole.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/uploads.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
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

  // The chip's error once it has settled, or "ready".
  function settledChip(name: string): Promise<string> {
    return session.waitFor(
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
  }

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
    const outcome = await settledChip(name);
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

  test("sends the largest file the server takes from disk byte for byte, the page never holding it whole", async () => {
    // Each mebibyte unlike the next: a piece lost, repeated or out of place changes the bytes.
    const contents = Buffer.alloc(bound);
    for (let i = 0; i < bound; i++) contents[i] = (i * 31 + Math.floor(i / mib) * 7) & 255;
    const path = join(mkdtempSync(join(tmpdir(), "korvane-uploads-")), "largest.md");
    writeFileSync(path, contents);
    const pages = programProcesses(desktop.driver.pid ?? 0).filter((p) => p.name.startsWith("WebKitWebProces"));
    const before = pages.map((p) => memoryMiB(p.pid).now);
    for (const p of pages) writeFileSync(`/proc/${p.pid}/clear_refs`, "5");
    await session.type(await session.find("[data-testid='composer-file-input']"), path);
    assert.equal(await settledChip("largest.md"), "ready");
    // Read a piece at a time, the file costs the page the pieces not yet collected; read whole, it costs
    // the file several times over (its bytes, the request built of them, the copy that request sends).
    pages.forEach((p, i) => {
      const grown = memoryMiB(p.pid).peak - before[i]!;
      assert.ok(grown < (2 * bound) / mib, `${p.name} grew by ${grown} MiB`);
    });
    const log = (await (
      await fetch(`${desktop.server.url}/__control/requests?method=POST&pathPrefix=/v1/chat/uploads`)
    ).json()) as { bodyBase64: string }[];
    const body = Buffer.from(log.at(-1)!.bodyBase64, "base64");
    const start = body.indexOf("\r\n\r\n", body.indexOf("largest.md")) + 4;
    const end = body.indexOf("\r\n--", start);
    assert.ok(start >= 4 && end >= start, "the upload has a file part");
    assert.ok(body.subarray(start, end).equals(contents), "the server received the file's bytes");
  });
});
