import { expect, test } from "../fixtures";

// The session's chat connection monitor drives the layout's banner: every chat socket the server refuses
// keeps it counting down, and the first one it accepts again clears it.
test("the connection-lost banner shows while the chat socket is down and clears when it is back", async ({
  page,
  devserver,
  signedIn,
}, testInfo) => {
  await page.clock.install();
  await signedIn();
  // An open conversation puts the composer at the foot of the chat column, where the banner sits.
  expect((await devserver.post("conversations", { messageCount: 2, title: "Banner check" })).ok).toBe(true);
  await page.reload();
  await page.getByRole("button", { name: "Conversations", exact: true }).click();
  await page.locator(".conversation-item", { hasText: "Banner check" }).click();
  await expect(page.locator(".message-list")).toBeVisible();

  const banner = page.getByRole("status").filter({ hasText: "Connection Lost" });
  expect(
    (
      await devserver.post("stream-faults", {
        stream: "chat",
        action: "drop",
        onClientFrame: "authenticate",
        sticky: true,
      })
    ).status,
  ).toBe(201);
  try {
    // The open monitor socket goes as in a service restart; every new one is refused at authentication.
    expect((await devserver.post("close-sockets", { stream: "chat" })).status).toBe(200);
    await expect(banner).toHaveText(/Connection Lost, trying to reconnect in \ds/);
    await page.clock.runFor(5_000);
    await expect(banner).toHaveText(/Connection Lost, trying to reconnect in \d+s/);
    // The banner hides no control: the composer's Send button is still the element at its centre.
    const send = page.getByRole("button", { name: "Send message" });
    await expect(send).toBeVisible();
    expect(
      await send.evaluate((button) => {
        const box = button.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return hit !== null && button.contains(hit);
      }),
    ).toBe(true);
    // Kept with the run's results, for a person to look at.
    await page.screenshot({ path: testInfo.outputPath("connection-lost.png") });
  } finally {
    await devserver.control("stream-faults", { method: "DELETE" });
  }
  await page.clock.runFor(10_000);
  await expect(banner).toHaveCount(0);
});

// A turn that failed for the lost connection says so in the red bar at the top of the chat, while the session's
// monitor counts down in its pill: both stay readable, the pill beside the bar and not over it.
test("the reconnect pill leaves the failed turn's red bar uncovered", async ({
  page,
  devserver,
  signedIn,
}, testInfo) => {
  await page.clock.install();
  await signedIn();
  // No server behind the chat address: every socket closes at its first frame.
  let turnSockets = 0;
  await page.routeWebSocket(/\/chat-stream$/, (socket) => {
    socket.onMessage((message) => {
      if (typeof message === "string" && message.includes('"start_turn"')) turnSockets += 1;
      socket.close();
    });
  });
  // The monitor's open socket goes as in a service restart, and its new ones meet the same end.
  expect((await devserver.post("close-sockets", { stream: "chat" })).status).toBe(200);
  const box = page.getByLabel("Ask Korvane");
  await box.fill("Where is the plan?");
  await box.press("Enter");
  for (let socket = 1; socket <= 9; socket += 1) {
    await expect.poll(() => turnSockets).toBe(socket);
    if (socket < 9) await page.clock.runFor(30_000);
  }
  const bar = page.locator(".chat-error");
  const pill = page.locator(".connection-lost-banner");
  await expect(bar).toHaveText("Connection lost. Please try again.");
  await expect(pill).toHaveText(/Connection Lost, trying to reconnect in \d+s/);
  const [barBox, pillBox] = [await bar.boundingBox(), await pill.boundingBox()];
  await page.screenshot({ path: testInfo.outputPath("pill-and-bar.png") });
  expect(barBox && pillBox).toBeTruthy();
  const apart =
    pillBox!.y + pillBox!.height <= barBox!.y ||
    barBox!.y + barBox!.height <= pillBox!.y ||
    pillBox!.x + pillBox!.width <= barBox!.x ||
    barBox!.x + barBox!.width <= pillBox!.x;
  expect(apart, `pill ${JSON.stringify(pillBox)} over bar ${JSON.stringify(barBox)}`).toBe(true);
});
