import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { expect, keepScreenshot, test, type DevServer } from "../fixtures";
import type { Page } from "@playwright/test";

// A host that only counts what reaches it: whatever an answer makes the page request lands here.
async function startBeacon(): Promise<{ url: string; hits: string[]; server: Server }> {
  const hits: string[] = [];
  const server = createServer((request, response) => {
    hits.push(request.url ?? "");
    response.writeHead(200, { "content-type": "text/plain" });
    response.end("beacon");
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return { url: `http://127.0.0.1:${port}`, hits, server };
}

async function receiveAnswer(page: Page, devserver: DevServer, answer: string, shown: string) {
  // One delta: the answer as it stands once streamed.
  const steps = [{ event_type: "answer_delta", payload: { delta: answer } }];
  expect((await devserver.post("chat-script", { steps })).status).toBe(201);
  await page.getByLabel("Ask Korvane").fill("Show me");
  await page.getByLabel("Ask Korvane").press("Enter");
  const message = page.locator(".chat-message--assistant").last();
  await expect(message).toContainText(shown, { timeout: 30_000 });
  await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 30_000 });
  return message;
}

test("an answer drawing a layer over the window stays inside its message", async ({
  page,
  devserver,
  signedIn,
}, testInfo) => {
  test.setTimeout(240_000);
  await page.setViewportSize({ width: 1200, height: 860 });
  await signedIn();
  const cover =
    '<div style="position:fixed; inset:0; z-index:2147483647; width:100vw; height:100vh; background:#c00; color:#fff">Session expired, sign in again</div>' +
    '<div style="position:absolute; top:0; left:0; margin-top:-2000px; width:3000px; height:4000px; background:#00c">Below</div>';
  const message = await receiveAnswer(page, devserver, cover, "Session expired, sign in again");

  const composer = page.getByLabel("Ask Korvane");
  const box = (await composer.boundingBox())!;
  const underCentre = await page.evaluate(
    ([x, y]) => document.elementFromPoint(x!, y!)?.getAttribute("aria-label") ?? "",
    [box.x + box.width / 2, box.y + box.height / 2],
  );
  expect(underCentre).toBe("Ask Korvane");
  // The layers keep their colours and stay within the message's box.
  const content = (await message.locator(".message-content").boundingBox())!;
  const colours = await message
    .locator(".message-content > div")
    .evaluateAll((layers) => layers.map((layer) => getComputedStyle(layer).backgroundColor));
  expect(colours).toEqual(["rgb(204, 0, 0)", "rgb(0, 0, 204)"]);
  expect(content.y + content.height).toBeLessThanOrEqual(box.y);
  await keepScreenshot(page, testInfo, "covering-answer");
});

// Each of these, unchecked, makes the answer taller than the browser can lay out, so that nothing after it is reached.
const unboundedHeights: [string, string][] = [
  ["a height in pixels", '<div style="height:100000000px">Tall</div>'],
  ["a height in a root-relative unit", '<div style="height:4000000rch">Tall</div>'],
  [
    "a large font with a large line height",
    `<div style="font-size:2000px; line-height:10">Tall ${"w ".repeat(2000)}</div>`,
  ],
];

for (const [name, answer] of unboundedHeights) {
  test(`an answer of an unbounded height (${name}) leaves the next question and answer within reach`, async ({
    page,
    devserver,
    signedIn,
  }) => {
    test.setTimeout(240_000);
    await page.setViewportSize({ width: 1200, height: 860 });
    await signedIn();
    await receiveAnswer(page, devserver, answer, "Tall");
    const next = await receiveAnswer(page, devserver, "The answer after it", "The answer after it");
    await next.scrollIntoViewIfNeeded();
    await expect(next).toBeInViewport();
  });
}

test("an answer's images and styles from elsewhere send nothing; the image's link opens it", async ({
  page,
  devserver,
  signedIn,
}) => {
  test.setTimeout(240_000);
  const beacon = await startBeacon();
  try {
    await signedIn();
    // The server's own image is requested like the others would be; once it is, they would have been too.
    const answer = [
      `![the chart](${beacon.url}/image.png?q=secret)`,
      "",
      `<span style="background-image:url(${beacon.url}/style); color:#336">styled</span>`,
      "",
      `<picture><source srcset="${beacon.url}/source.png"><img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" alt="dot"></picture>`,
      "",
      `<img src="${devserver.url}/v1/answer-image-probe.png" alt="probe">`,
      "",
      "The end.",
    ].join("\n");
    const message = await receiveAnswer(page, devserver, answer, "The end.");
    await expect
      .poll(async () => {
        const log = (await (await devserver.control("requests")).json()) as { path: string }[];
        return log.some((entry) => entry.path === "/v1/answer-image-probe.png");
      })
      .toBe(true);
    expect(beacon.hits).toEqual([]);

    const link = message.getByRole("link", { name: "the chart" });
    await expect(link).toHaveAttribute("href", `${beacon.url}/image.png?q=secret`);
    const opened = page.waitForEvent("popup");
    await link.click();
    await (await opened).waitForLoadState();
    // The opened page may ask for its icon after it.
    expect(beacon.hits[0]).toBe("/image.png?q=secret");
  } finally {
    beacon.server.close();
  }
});

test("an answer's diagrams keep the page's settings, load nothing and stay within their size bound", async ({
  page,
  devserver,
  signedIn,
}) => {
  test.setTimeout(120_000);
  const beacon = await startBeacon();
  try {
    await signedIn();
    const fence = "```";
    const transitions = Array.from({ length: 3000 }, (_, index) => `  s${index % 1500} --> s${(index * 7 + 3) % 1500}`);
    const answer = [
      `${fence}mermaid`,
      `%%{init: {"themeCSS": ".node rect { fill: url(${beacon.url}/directive) }", "securityLevel": "loose"}}%%`,
      "graph TD",
      "  A[Directive] --> B",
      fence,
      "",
      `${fence}mermaid`,
      "---",
      "config:",
      `  themeCSS: ".node rect { fill: url(${beacon.url}/front-matter) }"`,
      "---",
      "graph TD",
      "  C[Front matter] --> D",
      fence,
      "",
      `${fence}mermaid`,
      "graph TD",
      `  E["<img src='${beacon.url}/label'>Label"] --> F`,
      fence,
      "",
      `${fence}mermaid`,
      "stateDiagram-v2",
      ...transitions,
      fence,
      "",
      "The end.",
    ].join("\n");
    const message = await receiveAnswer(page, devserver, answer, "The end.");
    await expect(message.locator(".mermaid-diagram-frame svg, .mermaid-diagram-error")).toHaveCount(4, {
      timeout: 60_000,
    });
    await expect(message.locator(".mermaid-diagram-error")).toHaveText(
      "Unable to render Mermaid diagram: The diagram has 3000 links; at most 25 are drawn.",
    );
    const styles = await message.locator(".mermaid-diagram-frame svg style").allTextContents();
    expect(styles.join("\n")).not.toContain(beacon.url);
    expect(beacon.hits).toEqual([]);
  } finally {
    beacon.server.close();
  }
});

test("a table wider than the chat column keeps its words whole and scrolls in its wrapper", async ({
  page,
  devserver,
  signedIn,
}) => {
  test.setTimeout(120_000);
  await page.setViewportSize({ width: 900, height: 800 });
  await signedIn();
  const words = ["Availability", "Configuration", "Responsibility", "Implementation", "Documentation", "Maintenance"];
  const table = `| ${words.join(" | ")} |\n|${" --- |".repeat(words.length)}\n| ${words.join(" | ")} |\n`;
  const message = await receiveAnswer(page, devserver, table, "Maintenance");
  const wrap = message.locator(".message-table-wrap");
  // Each cell holds one word: drawn on one line, it was not broken between letters.
  const lineCounts = await wrap.locator("th, td").evaluateAll((cells) =>
    cells.map((cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
    }),
  );
  expect(lineCounts).toEqual(new Array(words.length * 2).fill(1));
  expect(await wrap.evaluate((element) => element.scrollWidth > element.clientWidth)).toBe(true);
});
