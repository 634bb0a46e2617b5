import type { Page } from "@playwright/test";
import { expect, test, type DevServer } from "../fixtures";

const messageCount = 2_000;
const lastTurn = messageCount / 2;

async function openLong(page: Page, devserver: DevServer, title: string) {
  const seeded = await devserver.post("conversations", { messageCount, title });
  expect(seeded.ok).toBe(true);
  await page.reload();
  await page.getByRole("button", { name: "Conversations", exact: true }).click();
  await page.locator(".conversation-item", { hasText: title }).click();
  // Typed before the conversation has loaded, a message would go to the chat it replaces.
  await expect(page.locator("article.chat-message").last()).toContainText(`Step ${lastTurn} changed`, {
    timeout: 30_000,
  });
}

// How far the message list is from its bottom, in pixels.
const fromBottom = (page: Page) =>
  page.locator(".message-list").evaluate((list) => list.scrollHeight - list.scrollTop - list.clientHeight);

// The most the list stood above its bottom at the start of each of `frames` animation frames: what the frame
// before had drawn.
const mostFromBottomOver = (page: Page, frames: number) =>
  page.locator(".message-list").evaluate(
    (list, count) =>
      new Promise<number>((resolve) => {
        let most = 0;
        let left = count;
        const look = () => {
          most = Math.max(most, list.scrollHeight - list.scrollTop - list.clientHeight);
          if (--left > 0) requestAnimationFrame(look);
          else resolve(most);
        };
        requestAnimationFrame(look);
      }),
    frames,
  );

// A scripted answer of `count` deltas, `delayMs` apart, on the next turn.
async function scriptAnswer(devserver: DevServer, count: number, delayMs: number, pauseBeforeSteps: number[] = []) {
  const steps = Array.from({ length: count }, (_, index) => ({
    event_type: "answer_delta",
    payload: { delta: `word${index + 1} ${(index + 1) % 20 === 0 ? "\n\n" : ""}` },
  }));
  expect((await devserver.post("chat-script", { steps, frameDelayMs: delayMs, pauseBeforeSteps })).ok).toBe(true);
}

// Once the streaming answer has stopped at its next pause, lets it go on to the one after.
async function resumeAtPause(devserver: DevServer) {
  await expect
    .poll(async () => ((await (await devserver.post("chat-resume", {})).json()) as { resumed: number }).resumed)
    .toBe(1);
}

test.describe("a long conversation", () => {
  test.describe.configure({ timeout: 180_000 });
  test.beforeEach(async ({ page, signedIn }) => {
    await page.setViewportSize({ width: 1200, height: 860 });
    await signedIn();
  });

  test("opens at its last messages, each an article marked with its role, and scrolls to its first", async ({
    page,
    devserver,
  }) => {
    await openLong(page, devserver, "Long history");
    const last = page.locator("article.chat-message").last();
    await expect(last).toContainText(`Step ${lastTurn} changed`);
    await expect(last).toBeInViewport();
    expect(await fromBottom(page)).toBeLessThanOrEqual(24);
    // Only what is near the view is drawn, and the articles keep their roles in turn.
    const roles = await page
      .locator("article.chat-message")
      .evaluateAll((articles) => articles.map((article) => `${article.tagName}:${article.getAttribute("data-role")}`));
    expect(roles.length).toBeGreaterThan(2);
    expect(roles.length).toBeLessThan(100);
    for (const [index, role] of roles.entries()) {
      expect(role).toBe(`ARTICLE:${(roles.length - index) % 2 === 0 ? "user" : "assistant"}`);
    }
    await expect(last.getByRole("table")).toBeVisible();
    // Scrolling to the top reaches the first question, once the heights drawn on the way are measured.
    const list = page.locator(".message-list");
    await expect
      .poll(async () => {
        await list.evaluate((element) => (element.scrollTop = 0));
        return list.locator("article.chat-message").first().textContent();
      })
      .toContain("Question 1: what changed in step 1?");
    await expect(list.locator("article.chat-message").first()).toBeInViewport();
  });

  test("keeps at the bottom while an answer streams, lets the user scroll away and follows again", async ({
    page,
    devserver,
  }) => {
    await openLong(page, devserver, "Long history, streaming");
    await expect(page.locator("article.chat-message").last()).toContainText(`Step ${lastTurn} changed`);
    // Four parts of 150 words, each sent once the test resumes it: every step below sees the answer grow
    // however far behind the server the page is.
    await scriptAnswer(devserver, 600, 25, [150, 300, 450]);
    const box = page.getByLabel("Ask Korvane");
    await box.fill("One more answer, please");
    await box.press("Enter");
    const answer = page.locator("article.chat-message--assistant").last();
    await expect(answer).toContainText("word40 ");
    expect(await fromBottom(page)).toBeLessThanOrEqual(24);
    const length = () => answer.evaluate((element) => element.textContent?.length ?? 0);
    // Every frame drawn while it grows shows the list at its very bottom, the list's padding below the answer.
    await resumeAtPause(devserver);
    const growing = await length();
    expect(await mostFromBottomOver(page, 30)).toBeLessThanOrEqual(2);
    expect(await length()).toBeGreaterThan(growing);

    // Scrolled up: new words do not pull the list down.
    await page.locator(".message-list").evaluate((element) => (element.scrollTop -= 400));
    const away = await fromBottom(page);
    expect(away).toBeGreaterThan(24);
    const before = await length();
    await resumeAtPause(devserver);
    await expect.poll(length).toBeGreaterThan(before + 200);
    expect(await fromBottom(page)).toBeGreaterThan(away);

    // Back at the bottom, it follows again.
    await page.locator(".message-list").evaluate((element) => (element.scrollTop = element.scrollHeight));
    const back = await length();
    await resumeAtPause(devserver);
    await expect.poll(length).toBeGreaterThan(back + 200);
    expect(await fromBottom(page)).toBeLessThanOrEqual(24);

    // The stored answer takes the streamed answer's element, at the bottom.
    await answer.evaluate((element) => element.setAttribute("data-probe", "streamed"));
    await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 60_000 });
    const stored = page.locator("article.chat-message--assistant").last();
    await expect(stored).toContainText("word600");
    await expect(stored.getByRole("button", { name: "Thumbs up" })).toBeVisible();
    await expect(stored).toHaveAttribute("data-probe", "streamed");
    expect(await fromBottom(page)).toBeLessThanOrEqual(24);
  });

  // The virtualizer moves the list itself as it measures the growing answer; those moves are not the user's.
  test("keeps at the bottom of an answer of 3,000 quick deltas while a big folder is open beside it", async ({
    page,
    devserver,
  }) => {
    expect((await devserver.post("knowledge-folder", { path: "workspace/Big", fileCount: 10_000 })).ok).toBe(true);
    expect((await devserver.post("chat-script", { answer: "The folder: [[workspace/Big]]" })).ok).toBe(true);
    const box = page.getByLabel("Ask Korvane");
    await box.fill("Where are the files?");
    await box.press("Enter");
    await page.locator(".chat-message--assistant .wiki-link").last().click();
    await expect(page.locator(".folder-explorer button").nth(5)).toBeVisible({ timeout: 60_000 });
    const steps = Array.from({ length: 3000 }, (_, index) => ({
      event_type: "answer_delta",
      payload: { delta: `w${index} ` },
    }));
    expect((await devserver.post("chat-script", { steps, frameDelayMs: 1, stepsPerTick: 50 })).ok).toBe(true);
    await box.fill("A flood, please");
    await box.press("Enter");
    await expect(page.locator(".chat-message--assistant").last()).toContainText("w2999", { timeout: 120_000 });
    await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 60_000 });
    await expect.poll(() => fromBottom(page)).toBeLessThanOrEqual(24);
  });

  // Past the length parsed as it grows, the paragraph is shown plain from its start: the text drawn above the plain
  // end that was in view goes at once, which must not move the list.
  test("keeps at the bottom when a long paragraph's plain end takes in the part drawn above it", async ({
    page,
    devserver,
  }) => {
    expect((await devserver.post("chat-script", { answer: "A first answer." })).ok).toBe(true);
    const box = page.getByLabel("Ask Korvane");
    await box.fill("A short one first");
    await box.press("Enter");
    await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 30_000 });
    const words = (from: number, length: number) => {
      let text = "";
      for (let index = from; text.length < length; index += 1) text += `w${index} `;
      return text;
    };
    // One paragraph drawn parsed at once, then small deltas that stay plain below it and fill the view.
    const deltas = [words(0, 12_000), ...Array.from({ length: 40 }, (_, index) => words(3000 + index * 30, 150))];
    const steps = deltas.map((delta) => ({ event_type: "answer_delta", payload: { delta } }));
    expect((await devserver.post("chat-script", { steps, frameDelayMs: 40 })).ok).toBe(true);
    await box.fill("One long paragraph, please");
    await box.press("Enter");
    await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 60_000 });
    await expect(page.locator(".chat-message--assistant").last()).toContainText("w4194");
    await expect.poll(() => fromBottom(page)).toBeLessThanOrEqual(24);
  });

  test("with snap-to-top, a sent message sits at the top of the list", async ({ page, devserver }) => {
    await page.evaluate(() => localStorage.setItem("korvane.chatScrollBehavior.v1", "snap-to-top"));
    await openLong(page, devserver, "Long history, snapping");
    // An answer that fills the view at once, so that the question can stand at the top.
    const steps = [
      { event_type: "answer_delta", payload: { delta: "A long first part. ".repeat(400) } },
      ...Array.from({ length: 100 }, (_, index) => ({
        event_type: "answer_delta",
        payload: { delta: `more${index} ` },
      })),
    ];
    expect((await devserver.post("chat-script", { steps, frameDelayMs: 30 })).ok).toBe(true);
    const box = page.getByLabel("Ask Korvane");
    await box.fill("Where does this one go?");
    await box.press("Enter");
    const sent = page.locator("article.chat-message--user[data-latest-user]", { hasText: "Where does this one go?" });
    await expect(sent).toBeVisible({ timeout: 30_000 });
    await expect
      .poll(() =>
        page.evaluate(() => {
          const list = document.querySelector(".message-list")!.getBoundingClientRect();
          const target = document.querySelector("[data-latest-user]")!.getBoundingClientRect();
          return Math.abs(target.top - list.top) <= 1;
        }),
      )
      .toBe(true);
  });

  test("an answer frame over the bound ends the turn with a clear error", async ({ page, devserver }) => {
    const steps = [
      { event_type: "answer_delta", payload: { delta: "A start. " } },
      { event_type: "answer_delta", payload: { delta: "x".repeat(300_000) } },
      { event_type: "answer_delta", payload: { delta: "never shown" } },
    ];
    expect((await devserver.post("chat-script", { steps, frameDelayMs: 50 })).ok).toBe(true);
    const box = page.getByLabel("Ask Korvane");
    await box.fill("Send me something huge");
    await box.press("Enter");
    await expect(page.getByRole("alert")).toContainText(
      "The answer stream sent a frame larger than 256 KB, so the answer was stopped.",
    );
    await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0);
    await expect(page.locator(".message-list")).not.toContainText("never shown");
    // The page goes on: the next question is answered.
    await box.fill("And now a normal one");
    await box.press("Enter");
    await expect(page.locator(".chat-message--assistant").last().getByRole("table")).toBeVisible({ timeout: 30_000 });
  });
});
