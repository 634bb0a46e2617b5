// The desktop journey's road in the browser: connect, sign in, a message with
// an attachment whose chat socket drops mid-answer, its source in the reader, sign out, and a reload
// that comes back at the sign-in screen of the same server.
import type { Page, TestInfo } from "@playwright/test";
import { expect, test } from "../fixtures";

async function keep(page: Page, testInfo: TestInfo, name: string) {
  const path = testInfo.outputPath(`${name}.png`);
  await page.screenshot({ path });
  await testInfo.attach(name, { path, contentType: "image/png" });
}

test("the whole road in the browser", async ({ page, pageUrl, devserver }, testInfo) => {
  test.setTimeout(90_000);
  const post = (path: string, body: unknown) =>
    devserver.control(path, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body),
    });
  await devserver.control("reset", { method: "POST" });
  await page.setViewportSize({ width: 1200, height: 860 });

  await page.goto(pageUrl);
  await page.getByLabel("Korvane URL").fill(devserver.url);
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByLabel("Email").fill("demo@korvane.local");
  await page.getByLabel("Password").fill("demo-password");
  await page.getByRole("button", { name: "Continue" }).click();
  await expect(page.getByLabel("Ask Korvane")).toBeVisible();
  await keep(page, testInfo, "signed-in");

  const answer = "Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu.";
  expect((await post("chat-script", { answer })).status).toBe(201);
  expect(
    (await post("stream-faults", { stream: "chat", action: "drop", match: { event_type: "answer_delta" } })).status,
  ).toBe(201);
  await page
    .getByTestId("composer-file-input")
    .setInputFiles({ name: "plan.md", mimeType: "", buffer: Buffer.from("# Plan\n") });
  await expect(page.locator(".attachment-chip--uploading")).toHaveCount(0);
  await page.getByLabel("Ask Korvane").fill("What is on the roadmap?");
  await page.getByLabel("Ask Korvane").press("Enter");
  const assistant = page.locator(".chat-message--assistant");
  await expect(assistant).toHaveCount(1);
  await expect(assistant).toContainText(answer, { timeout: 30_000 });
  await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0);
  expect((await assistant.textContent())?.split("Alpha").length).toBe(2);
  await expect(page.locator(".chat-message--user .attachment-chip", { hasText: "plan.md" })).toBeVisible();
  expect(await (await devserver.control("stream-faults")).json()).toEqual([]);
  await keep(page, testInfo, "answer");

  // The answer's source opens in the reader.
  await assistant.locator(".sources-list summary").click();
  await assistant.locator(".sources-list li button, .sources-list li a").first().click();
  const reader = page.getByRole("complementary", { name: "Document reader" });
  await expect(reader.locator(".document-reader-title")).toHaveText("Welcome");
  await keep(page, testInfo, "reader");

  await page.locator(".profile-trigger").click();
  await page.getByRole("menuitem", { name: "Log out" }).click();
  await page
    .getByRole("dialog", { name: "Confirm log out" })
    .getByRole("button", { name: "Log out", exact: true })
    .click();
  await expect(page.getByLabel("Korvane URL")).toHaveValue(devserver.url);

  // The server is remembered, the login is not.
  await page.reload();
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toBeVisible();
  await expect(page.getByText(devserver.url, { exact: true })).toBeVisible();
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeHidden();
  await keep(page, testInfo, "reloaded");
});
