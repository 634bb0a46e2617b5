import { createServer, connect as connectTcp, type Server, type Socket } from "node:net";
import type { Request } from "@playwright/test";
import { connect, expect, keepScreenshot, signIn, test, themes } from "../fixtures";

for (const theme of themes) {
  test(`a whole conversation (${theme})`, async ({ page, signedIn, devserver }, testInfo) => {
    test.setTimeout(240_000);
    await page.setViewportSize({ width: 1200, height: 860 });
    await signedIn({ theme });
    await keepScreenshot(page, testInfo, `chat-greeting-${theme}`);

    // Send with an attachment.
    await page
      .getByTestId("composer-file-input")
      .setInputFiles({ name: "plan.md", mimeType: "", buffer: Buffer.from("# Plan\n") });
    await expect(page.locator(".attachment-chip", { hasText: "plan.md" })).toBeVisible();
    await expect(page.locator(".attachment-chip--uploading")).toHaveCount(0);
    const box = page.getByLabel("Ask Korvane");
    await box.fill("What is on the roadmap?");
    await box.press("Enter");
    await expect(page.locator(".chat-message--user", { hasText: "What is on the roadmap?" })).toBeVisible();
    await expect(page.locator(".chat-message--user .attachment-chip", { hasText: "plan.md" })).toBeVisible();

    // The answer streams in and ends with its cards.
    const answer = page.locator(".chat-message--assistant").last();
    await expect(answer.getByRole("table")).toBeVisible({ timeout: 30_000 });
    await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 30_000 });
    await expect(answer.getByText(/Sources: 2 sources/)).toBeVisible();
    await expect(answer.getByText("PDF draft")).toBeVisible();
    await expect(answer.getByText(/Edited 1 file/)).toBeVisible();
    await keepScreenshot(page, testInfo, `chat-answer-${theme}`);

    // Rate and copy.
    await answer.getByRole("button", { name: "Thumbs up" }).click();
    await expect(answer.getByRole("button", { name: "Thumbs up" })).toHaveAttribute("aria-pressed", "true");
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await answer.getByRole("button", { name: "Copy message" }).click();
    await expect(answer.getByText("Copied")).toBeVisible();

    // Send again and stop it while it streams: an answer of 50 s whose last word waits for the stop, so that it
    // still runs however slow the machine.
    const steps = Array.from({ length: 200 }, (_, index) => ({
      event_type: "answer_delta",
      payload: { delta: `owner${index + 1} ` },
    }));
    expect((await devserver.post("chat-script", { steps, frameDelayMs: 250, pauseBeforeSteps: [199] })).ok).toBe(true);
    await box.fill("Now list the owners");
    await box.press("Enter");
    const stop = page.getByRole("button", { name: "Stop generation" });
    await expect(stop).toBeVisible();
    await stop.click();
    await expect(stop).toHaveCount(0);
    await expect(page.locator(".chat-message--user", { hasText: "Now list the owners" })).toBeVisible();

    // Reload and reopen the conversation from the sidebar.
    await page.reload();
    await expect(page.getByLabel("Ask Korvane")).toBeVisible();
    await page.getByRole("button", { name: "Conversations", exact: true }).click();
    await page
      .getByRole("button", { name: /What is on the roadmap/ })
      .first()
      .click();
    const reopened = page.locator(".chat-message--assistant").first();
    await expect(reopened.getByRole("table")).toBeVisible();
    await expect(reopened.getByRole("button", { name: "Thumbs up" })).toHaveAttribute("aria-pressed", "true");
    await keepScreenshot(page, testInfo, `chat-reopened-${theme}`);
  });
}

test("a message the server never took ends in an error, and its text goes back into the box", async ({
  page,
  signedIn,
}) => {
  await page.clock.install();
  await signedIn();
  // Each socket of the turn closes on the frame that would start it, as if no server were behind the address.
  let turnSockets = 0;
  await page.routeWebSocket(/\/chat-stream$/, (socket) => {
    socket.onMessage((message) => {
      if (typeof message !== "string" || !message.includes('"start_turn"')) return;
      turnSockets += 1;
      socket.close();
    });
  });
  const box = page.getByLabel("Ask Korvane");
  await box.fill("Where is the plan?");
  await box.press("Enter");
  await expect(page.locator(".chat-message--user", { hasText: "Where is the plan?" })).toBeVisible();
  await expect(box).toHaveValue("");
  // The first socket and each reconnect, every one waited for before the clock moves on to the next.
  for (let socket = 1; socket <= 9; socket += 1) {
    await expect.poll(() => turnSockets).toBe(socket);
    if (socket < 9) await page.clock.runFor(30_000);
  }
  await expect(page.locator(".chat-error")).toHaveText("Connection lost. Please try again.");
  await expect(page.locator(".chat-message--assistant").last()).toHaveText("Connection lost. Please try again.");
  await expect(box).toHaveValue("Where is the plan?");
});

// A line to the devserver that can be cut: while it is down nothing listens on its port, so every request and
// socket is refused as with a server that was killed, and it comes back on the same port.
async function cuttableLine(target: string) {
  const { hostname, port } = new URL(target);
  const open = new Set<Socket>();
  let server: Server | null = null;
  let linePort = 0;
  const up = () =>
    new Promise<void>((done) => {
      server = createServer((client) => {
        const upstream = connectTcp(Number(port), hostname);
        for (const end of [client, upstream]) {
          open.add(end);
          end.on("close", () => open.delete(end));
          end.on("error", () => end.destroy());
        }
        client.pipe(upstream).pipe(client);
      });
      server.listen(linePort, "127.0.0.1", () => {
        const address = server!.address();
        if (typeof address === "object" && address) linePort = address.port;
        done();
      });
    });
  const down = () =>
    new Promise<void>((done) => {
      for (const end of open) end.destroy();
      server!.close(() => done());
    });
  await up();
  return { url: `http://127.0.0.1:${linePort}`, up, down };
}

test("a question asked again while the server is down stays until the server takes it and answers", async ({
  page,
  pageUrl,
  devserver,
}) => {
  test.setTimeout(120_000);
  const line = await cuttableLine(devserver.url);
  await page.goto(pageUrl);
  await connect(page, line.url);
  await signIn(page, "demo@korvane.local", "demo-password");
  const box = page.getByLabel("Ask Korvane");
  const question = "What is on the roadmap?";
  const asked = page.locator(".chat-message--user", { hasText: question });
  const answers = page.locator(".chat-message--assistant");
  await box.fill(question);
  await box.press("Enter");
  await expect(answers).toHaveCount(1);
  await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0);

  await page.clock.install();
  await line.down();
  await box.fill(question);
  await box.press("Enter");
  const banner = page.locator(".connection-lost-banner");
  await expect(banner).toHaveText("Connection Lost, trying to reconnect in 5s");
  await page.clock.runFor(5_000);
  await expect(banner).toHaveText("Connection Lost, trying to reconnect in 10s");
  await page.clock.runFor(10_000);
  await expect(banner).toHaveText("Connection Lost, trying to reconnect in 20s");
  // Back before the next reconnect: the quiet turn reads its conversation first, which holds only the earlier reply.
  await line.up();
  const read = page.waitForResponse((response) => /\/chat-conversations\/[^/]+$/.test(response.url()) && response.ok());
  await page.clock.runFor(10_000);
  await read;
  await page.clock.runFor(10_000);
  await page.clock.resume();
  await expect(answers).toHaveCount(2);
  await expect(answers.last()).not.toHaveText(/Searching in Korvane/);
  await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0);
  await expect(asked).toHaveCount(2);
  await expect(page.locator(".chat-error")).toHaveCount(0);
  await line.down();
});

test("a question asked again whose socket dies unread is answered with its own reply, never the earlier one", async ({
  page,
  pageUrl,
  devserver,
}) => {
  test.setTimeout(120_000);
  const line = await cuttableLine(devserver.url);
  // A relay for the chat sockets: while it eats, a socket opens and is closed at its first frame, before anything
  // reaches the server; otherwise it carries everything through.
  let eat = false;
  await page.routeWebSocket(/\/chat-stream$/, (socket) => {
    if (!eat) {
      socket.connectToServer();
      return;
    }
    socket.onMessage(() => socket.close());
  });
  const conversationReads = { started: 0, ended: 0 };
  const isConversationRead = (url: string) => /\/chat-conversations\/[^/]+$/.test(url);
  page.on("request", (request) => {
    if (isConversationRead(request.url())) conversationReads.started += 1;
  });
  const noteEnded = (request: Request) => {
    if (isConversationRead(request.url())) conversationReads.ended += 1;
  };
  page.on("requestfinished", noteEnded);
  page.on("requestfailed", noteEnded);
  await page.goto(pageUrl);
  await connect(page, line.url);
  await signIn(page, "demo@korvane.local", "demo-password");
  const box = page.getByLabel("Ask Korvane");
  const question = "What is on the roadmap?";
  const asked = page.locator(".chat-message--user", { hasText: question });
  const answers = page.locator(".chat-message--assistant");
  const stop = page.getByRole("button", { name: "Stop generation" });
  await box.fill(question);
  await box.press("Enter");
  await expect(answers).toHaveCount(1);
  await expect(stop).toHaveCount(0);

  // Asked again while the server is down: no count of the conversation can be read before the turn.
  await page.clock.install();
  await line.down();
  eat = true;
  await box.fill(question);
  await box.press("Enter");
  await expect(asked).toHaveCount(2);
  await expect(page.locator(".connection-lost-banner")).toHaveText(/reconnect in 5s/);
  await line.up();
  // The reconnect's socket opens and dies before the server reads its frame.
  await page.clock.runFor(5_000);
  await expect.poll(() => conversationReads.started - conversationReads.ended).toBe(0);
  // The quiet turn's poll finds only the earlier question and its reply, which is not this turn's.
  const readsBefore = conversationReads.ended;
  await page.clock.runFor(10_000);
  await expect.poll(() => conversationReads.ended).toBeGreaterThan(readsBefore);
  await expect(stop).toBeVisible();
  eat = false;
  await page.clock.runFor(20_000);
  await page.clock.resume();
  await expect(stop).toHaveCount(0);
  await expect(asked).toHaveCount(2);
  await expect(answers).toHaveCount(2);
  await expect(answers.last()).not.toHaveText(/Searching in Korvane/);
  await expect(page.locator(".chat-error")).toHaveCount(0);
  // The server answers again: no countdown says the connection is lost.
  await expect(page.locator(".connection-lost-banner")).toHaveCount(0);
  // The server took the question once and stored its answer: the page shows what it holds.
  await page.reload();
  await page.getByRole("button", { name: "Conversations", exact: true }).click();
  await page.locator(".conversation-item").first().click();
  await expect(asked).toHaveCount(2);
  await expect(answers).toHaveCount(2);
  await line.down();
});
