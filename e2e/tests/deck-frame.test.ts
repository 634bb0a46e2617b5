import { expect, test, type Page } from "@playwright/test";
import { build } from "esbuild";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

// The deck page builder bundled as the page's build would: "?raw" imports become their file's text.
type DeckModule = {
  buildDeckHtml: (content: string, body: string, position: null, presentation: boolean, hostOrigin: string) => string;
  buildDeckPrintHtml: (content: string, body: string, title: string, selfPrint: boolean) => string;
};

async function loadDeckModule(): Promise<DeckModule> {
  const entry = fileURLToPath(new URL("../../web/documents/slides/deckHtml.ts", import.meta.url));
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    write: false,
    format: "esm",
    platform: "neutral",
    plugins: [
      {
        name: "raw",
        setup(builder) {
          builder.onResolve({ filter: /\?raw$/ }, (args) => {
            const bare = args.path.replace(/\?raw$/, "");
            const path = bare.startsWith(".") ? resolve(args.resolveDir, bare) : createRequire(entry).resolve(bare);
            return { path, namespace: "raw" };
          });
          builder.onLoad({ filter: /.*/, namespace: "raw" }, async (args) => ({
            contents: await readFile(args.path, "utf8"),
            loader: "text",
          }));
        },
      },
    ],
  });
  const code = result.outputFiles[0]!.text;
  return (await import(`data:text/javascript;base64,${Buffer.from(code).toString("base64")}`)) as DeckModule;
}

const hostOrigin = "http://korvane-host.test";
const content =
  "---\ndeck: reveal\ntheme: dark\n---\n# First\n\n---\n\n# Second\n\n<img src=x onerror=\"parent.postMessage({type:'probe', outcome: (function(){try{return String(parent.localStorage.length)}catch(e){return 'blocked'}})()}, '*')\">";
const body = content.replace(/^---[\s\S]*?---\n/, "");

async function openDeck(page: Page, html: string) {
  await page.route(`${hostOrigin}/**`, (route) =>
    route.fulfill({ contentType: "text/html", body: "<!doctype html><html><head></head><body></body></html>" }),
  );
  await page.goto(`${hostOrigin}/host`);
  await page.evaluate((srcdoc) => {
    const w = window as unknown as { __seen: unknown[] };
    w.__seen = [];
    localStorage.setItem("korvane.auth.v1", "secret-session");
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-forms allow-popups allow-popups-to-escape-sandbox allow-scripts");
    frame.style.cssText = "width: 960px; height: 700px";
    frame.srcdoc = srcdoc;
    window.addEventListener("message", (event) => {
      if (event.source === frame.contentWindow) w.__seen.push(event.data);
    });
    document.body.appendChild(frame);
  }, html);
  return page.frameLocator("iframe");
}

const seen = (page: Page) =>
  page.evaluate(() => (window as unknown as { __seen: { type: string; outcome?: string }[] }).__seen);

test("a deck shows its slides, answers position requests and cannot reach the page", async ({ page }) => {
  const deck = await loadDeckModule();
  const frame = await openDeck(page, deck.buildDeckHtml(content, body, null, false, hostOrigin));
  await expect(frame.locator(".reveal.kvn-theme-dark .slides section h1", { hasText: "Second" })).toHaveCount(1);
  await expect(frame.locator(".reveal .slides section h1", { hasText: "First" })).toBeVisible();
  await page.evaluate(() =>
    document.querySelector("iframe")!.contentWindow!.postMessage({ type: "kvn:slide-state-request" }, "*"),
  );
  await expect
    .poll(async () => (await seen(page)).find((m) => m.type === "kvn:slide-state"))
    .toEqual({
      type: "kvn:slide-state",
      indexh: 0,
      indexv: 0,
    });
  await expect.poll(async () => (await seen(page)).find((m) => m.type === "probe")?.outcome).toBe("blocked");
});

test("in presentation mode Escape asks the host to end it", async ({ page }) => {
  const deck = await loadDeckModule();
  const frame = await openDeck(page, deck.buildDeckHtml(content, body, null, true, hostOrigin));
  await expect(frame.locator(".reveal .slides section h1", { hasText: "First" })).toBeVisible();
  await frame.locator(".reveal .slides").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Escape");
  await expect.poll(async () => (await seen(page)).some((m) => m.type === "kvn:exit-present")).toBe(true);
  await expect(frame.locator(".reveal.overview")).toHaveCount(0);
});

test("the deck's print page lays out one page per slide and then takes its title", async ({ page }) => {
  const deck = await loadDeckModule();
  const frame = await openDeck(page, deck.buildDeckPrintHtml(content, body, "Q3 deck", false));
  await expect(frame.locator(".pdf-page")).toHaveCount(2);
  await expect.poll(() => frame.locator("html").evaluate(() => document.title)).toBe("Q3 deck");
});

test("outside presentation Escape stays with the deck and opens its overview", async ({ page }) => {
  const deck = await loadDeckModule();
  const frame = await openDeck(page, deck.buildDeckHtml(content, body, null, false, hostOrigin));
  await expect(frame.locator(".reveal .slides section h1", { hasText: "First" })).toBeVisible();
  await frame.locator(".reveal .slides").click({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Escape");
  await expect(frame.locator(".reveal.overview")).toHaveCount(1);
  expect((await seen(page)).some((m) => m.type === "kvn:exit-present")).toBe(false);
});
