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
    // Kept with the run's results, for a person to look at.
    await page.screenshot({ path: testInfo.outputPath("connection-lost.png") });
  } finally {
    await devserver.control("stream-faults", { method: "DELETE" });
  }
  await page.clock.runFor(10_000);
  await expect(banner).toHaveCount(0);
});
