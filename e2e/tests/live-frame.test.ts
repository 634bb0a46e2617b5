import { expect, test, type Page } from "@playwright/test";
import { buildLiveFrameDocument, documentFrameSandbox } from "../../web/documents/live/frameScripts";
import { isolationProbeDocument } from "../isolationProbe";

// The host is served under a made-up web origin; the frame gets the real capture scripts.
const hostOrigin = "http://korvane-host.test";

type Seen = { type: string; html?: string };

async function openFrame(page: Page, content: string) {
  await page.clock.install();
  await page.route(`${hostOrigin}/**`, (route) =>
    route.fulfill({ contentType: "text/html", body: "<!doctype html><html><head></head><body></body></html>" }),
  );
  await page.goto(`${hostOrigin}/host`);
  await page.evaluate(
    ({ srcdoc, sandbox }) => {
      const w = window as unknown as { __seen: unknown[]; __foreign: unknown[] };
      w.__seen = [];
      w.__foreign = [];
      localStorage.setItem("korvane.auth.v1", "secret-session");
      (window as unknown as { __KORVANE__: unknown }).__KORVANE__ = { invoke: () => Promise.resolve("bridge reached") };
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", sandbox);
      frame.srcdoc = srcdoc;
      frame.style.cssText = "width: 800px; height: 500px";
      window.addEventListener("message", (event) => {
        (event.source === frame.contentWindow ? w.__seen : w.__foreign).push(event.data);
      });
      document.body.appendChild(frame);
    },
    { srcdoc: buildLiveFrameDocument(content, hostOrigin), sandbox: documentFrameSandbox },
  );
  const frame = page.frameLocator("iframe");
  await expect(frame.locator("body")).toBeVisible();
  // From here on, time moves only when a test says so.
  await page.clock.pauseAt(Date.now() + 60_000);
  return frame;
}

async function seen(page: Page): Promise<Seen[]> {
  return page.evaluate(() => (window as unknown as { __seen: Seen[] }).__seen);
}

async function commits(page: Page): Promise<string[]> {
  return (await seen(page)).filter((m) => m.type === "kvn:commit").map((m) => m.html ?? "");
}

const boardDocument = `<!doctype html><html><head><title>Board</title></head><body>
<div data-sync-root>
  <input id="name" value="">
  <ul id="todo"><li id="card" draggable="true">Card</li></ul>
  <ul id="done"></ul>
  <button id="toggle" type="button">Toggle twice</button>
</div>
<button id="outside" type="button">Outside</button>
<script>
  // The board moves the card when the pointer is released, as a drag-and-drop library would.
  document.getElementById("card").addEventListener("mousedown", function () {
    document.getElementById("card").classList.add("dragging");
  });
  document.addEventListener("mouseup", function () {
    var card = document.getElementById("card");
    if (!card.classList.contains("dragging")) return;
    card.classList.remove("dragging");
    document.getElementById("done").appendChild(card);
  });
  document.getElementById("toggle").addEventListener("click", function () {
    var root = document.querySelector("[data-sync-root]");
    root.classList.add("flash");
    setTimeout(function () { root.classList.remove("flash"); root.removeAttribute("class"); }, 0);
  });
</script>
</body></html>`;

test.describe("live document capture in a real engine", () => {
  test("typing commits 750 ms after the last key", async ({ page }) => {
    const frame = await openFrame(page, boardDocument);
    await frame.locator("#name").click();
    await page.clock.runFor(1000);
    const before = (await commits(page)).length;
    await frame.locator("#name").pressSequentially("abc");
    expect((await seen(page)).some((m) => m.type === "kvn:dirty")).toBe(true);
    await page.clock.runFor(740);
    expect(await commits(page)).toHaveLength(before);
    await page.clock.runFor(20);
    await expect.poll(async () => (await commits(page)).length).toBe(before + 1);
    expect((await commits(page)).at(-1)).toContain('value="abc"');
  });

  test("leaving the field commits at once", async ({ page }) => {
    const frame = await openFrame(page, boardDocument);
    await frame.locator("#name").click();
    await page.clock.runFor(1000);
    const before = (await commits(page)).length;
    await frame.locator("#name").pressSequentially("x");
    await frame.locator("#name").evaluate((input) => (input as HTMLInputElement).blur());
    await expect.poll(async () => (await commits(page)).length).toBe(before + 1);
    expect((await commits(page)).at(-1)).toContain('value="x"');
  });

  test("a drag gives one commit, 80 ms after the drop", async ({ page }) => {
    const frame = await openFrame(page, boardDocument);
    await page.clock.runFor(1000);
    const before = (await commits(page)).length;
    await frame.locator("#card").hover();
    await page.mouse.down();
    await page.clock.runFor(1000);
    expect(await commits(page)).toHaveLength(before);
    await page.mouse.up();
    await page.clock.runFor(70);
    expect(await commits(page)).toHaveLength(before);
    await page.clock.runFor(20);
    await page.clock.runFor(2000);
    const after = await commits(page);
    expect(after).toHaveLength(before + 1);
    expect(after.at(-1)).toMatch(/<ul id="done"><li id="card"[^>]*>Card<\/li><\/ul>/);
  });

  test("a change that is undone before the timer is not committed again", async ({ page }) => {
    const frame = await openFrame(page, boardDocument);
    await page.clock.runFor(1000);
    const before = (await commits(page)).length;
    await frame.locator("#toggle").dispatchEvent("click");
    await page.clock.runFor(1000);
    expect(await commits(page)).toHaveLength(before);
  });

  test("a document without a sync root says so and nothing else", async ({ page }) => {
    await openFrame(page, "<!doctype html><html><head></head><body><p>static</p></body></html>");
    await page.clock.runFor(1000);
    expect(await seen(page)).toEqual([{ type: "kvn:not-capturable" }]);
  });
});

const probeDocument = isolationProbeDocument("korvane.auth.v1", "korvane_auth_logout");

test("a live document cannot reach the page's storage, functions, bridge or top frame", async ({ page }) => {
  const frame = await openFrame(page, probeDocument);
  const popup = page
    .context()
    .waitForEvent("page")
    .catch(() => null);
  await frame.locator("#popup").click();
  await expect.poll(async () => (await seen(page)).filter((m) => m.type === "probe").length).toBe(7);
  const probes = Object.fromEntries(
    (await seen(page))
      .filter((m) => m.type === "probe")
      .map((m) => [(m as unknown as { name: string }).name, (m as unknown as { outcome: string }).outcome]),
  );
  expect(probes).toEqual({
    "own storage is separate": "reached: null",
    "parent storage": "blocked",
    "parent document": "blocked",
    "top function": "blocked",
    bridge: "blocked",
    "top navigation": "blocked",
    "popup storage": "blocked",
  });
  expect(page.url()).toBe(`${hostOrigin}/host`);
  expect(await page.evaluate(() => localStorage.getItem("korvane.auth.v1"))).toBe("secret-session");
  const opened = await popup;
  if (opened) {
    const stolen = await opened.evaluate(() => {
      try {
        return localStorage.getItem("korvane.auth.v1");
      } catch {
        return "blocked";
      }
    });
    expect(stolen === null || stolen === "blocked").toBe(true);
  }
});
