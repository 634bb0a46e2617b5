// A flood of answer deltas: the page shows all of it, once and in order, and the user's Stop still reaches the
// server while it pours in.
import type { Page } from "@playwright/test";
import { expect, keepScreenshot, test, type DevServer } from "../fixtures";

const deltaCount = 100_000;

// `deltaCount` small deltas, `perTick` of them at once, `delayMs` between the bursts; a paragraph every 100.
// With `holdLast`, the turn waits before its last delta until it is stopped: it is still open when the user's
// Stop comes, however long the page takes to show the first part.
async function scriptFlood(devserver: DevServer, perTick: number, delayMs: number, holdLast = false) {
  const steps = Array.from({ length: deltaCount }, (_, index) => ({
    event_type: "answer_delta",
    payload: { delta: `w${index + 1} ${(index + 1) % 100 === 0 ? "\n\n" : ""}` },
  }));
  const scripted = await devserver.post("chat-script", {
    steps,
    frameDelayMs: delayMs,
    stepsPerTick: perTick,
    pauseBeforeSteps: holdLast ? [deltaCount - 1] : [],
  });
  expect(scripted.ok).toBe(true);
}

// The numbers of the delta words the last answer shows, summed up in the page: how many, whether they run
// 1, 2, 3... without a gap or a repeat, and the last one.
function shownWords(page: Page) {
  return page
    .locator(".chat-message--assistant")
    .last()
    .evaluate((answer) => {
      const words = (answer.textContent ?? "").match(/\bw\d+\b/g) ?? [];
      const inOrder = words.every((word, index) => word === `w${index + 1}`);
      return { count: words.length, inOrder, last: words.at(-1) ?? null };
    });
}

type FrameRecord = { direction: "in" | "out"; frame: { type?: string; event_type?: string; request_id?: string } };

async function chatFrames(devserver: DevServer): Promise<FrameRecord[]> {
  return (await (await devserver.control("frames?stream=chat")).json()) as FrameRecord[];
}

test.describe("an answer flood", () => {
  test.describe.configure({ timeout: 300_000 });
  test.beforeEach(async ({ page, signedIn }) => {
    await page.setViewportSize({ width: 1200, height: 860 });
    await signedIn();
  });

  test("of 100,000 deltas sent at once ends with the whole answer shown, once, in order", async ({
    page,
    devserver,
  }, testInfo) => {
    await scriptFlood(devserver, 10_000, 0);
    const box = page.getByLabel("Ask Korvane");
    await box.fill("Flood me");
    await box.press("Enter");
    await expect(page.locator(".chat-message--assistant").last()).toContainText("w20000", { timeout: 120_000 });
    await keepScreenshot(page, testInfo, "answer-flood-streaming", { fullPage: false });
    await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 240_000 });
    // The stored answer has replaced the streamed one.
    await expect(page.locator(".chat-message--assistant").last().locator(".message-action-bar")).toBeVisible();
    // Read until the swap has settled: a read in the middle of it sees part of either text.
    await expect.poll(() => shownWords(page)).toEqual({ count: deltaCount, inOrder: true, last: `w${deltaCount}` });
  });

  test("a Stop during the flood reaches the server, and the page shows the stopped answer", async ({
    page,
    devserver,
  }, testInfo) => {
    // Bursts of 2,000 deltas, 25 s of them in all: the stop comes while they still pour in, or at the latest
    // while the last one is held back.
    await scriptFlood(devserver, 2_000, 500, true);
    const box = page.getByLabel("Ask Korvane");
    await box.fill("Flood me until I stop");
    await box.press("Enter");
    const answer = page.locator(".chat-message--assistant").last();
    await expect(answer).toContainText("w4000", { timeout: 120_000 });
    const stop = page.getByRole("button", { name: "Stop generation" });
    await stop.click();
    await expect(stop).toHaveCount(0, { timeout: 60_000 });

    await expect
      .poll(
        async () => {
          const frames = await chatFrames(devserver);
          return {
            cancel: frames.some((record) => record.direction === "in" && record.frame.type === "cancel_turn"),
            cancelled: frames.some((record) => record.direction === "out" && record.frame.event_type === "cancelled"),
          };
        },
        { timeout: 60_000 },
      )
      .toEqual({ cancel: true, cancelled: true });
    // The answer stays as far as it came, in order, and no further deltas are shown.
    await expect(page.getByLabel("Ask Korvane")).toBeEnabled();
    const shown = await shownWords(page);
    expect(shown.inOrder).toBe(true);
    expect(shown.count).toBeGreaterThanOrEqual(4000);
    expect(shown.count).toBeLessThan(deltaCount);
    await expect(page.locator(".chat-message--user", { hasText: "Flood me until I stop" })).toBeVisible();
    await keepScreenshot(page, testInfo, "answer-flood-stopped", { fullPage: false });
  });
});
