import { expect, keepScreenshot, test, themes } from "../fixtures";

for (const theme of themes) {
  test(`projects: create, move, rename and delete (${theme})`, async ({ page, devserver, signedIn }, testInfo) => {
    test.setTimeout(60_000);
    await devserver.control("reset", { method: "POST" });
    await page.setViewportSize({ width: 1200, height: 860 });
    await signedIn({ theme });
    const sidebar = page.locator(".conversation-sidebar");

    await sidebar.getByRole("button", { name: "New project" }).click();
    await sidebar.getByRole("textbox", { name: "New project name" }).fill("Launch");
    await sidebar.getByRole("button", { name: "Save" }).click();
    const launch = sidebar.getByRole("region", { name: "Launch" });
    await expect(launch).toBeVisible();

    await sidebar.getByRole("button", { name: "Conversations", exact: true }).click();
    const welcome = sidebar.locator(".conversation-item", { hasText: "Welcome to Korvane" });
    await welcome.hover();
    await sidebar.getByRole("button", { name: "Options for Welcome to Korvane" }).click();
    await page.getByRole("menu").getByRole("menuitem", { name: "Launch" }).click();
    await launch.getByRole("button", { name: "Launch", exact: true }).click();
    await expect(launch.locator(".conversation-item", { hasText: "Welcome to Korvane" })).toBeVisible();
    await keepScreenshot(page, testInfo, `sidebar-moved-${theme}`);

    await launch.getByRole("button", { name: "Options for Launch" }).click();
    await page.getByRole("menuitem", { name: "Rename" }).click();
    await sidebar.getByRole("textbox", { name: "Rename Launch" }).fill("Launch plan");
    await sidebar.getByRole("button", { name: "Save" }).click();
    const plan = sidebar.getByRole("region", { name: "Launch plan" });
    await expect(plan).toBeVisible();

    await plan.locator(".conversation-item", { hasText: "Welcome to Korvane" }).hover();
    await plan.getByRole("button", { name: "Options for Welcome to Korvane" }).click();
    await keepScreenshot(page, testInfo, `sidebar-menu-${theme}`);
    await page.getByRole("menuitem", { name: "Rename" }).click();
    await sidebar.getByRole("textbox", { name: "Rename Welcome to Korvane" }).fill("Launch notes");
    await sidebar.getByRole("button", { name: "Save" }).click();
    await expect(plan.locator(".conversation-item", { hasText: "Launch notes" })).toBeVisible();

    await plan.locator(".conversation-item", { hasText: "Launch notes" }).hover();
    await plan.getByRole("button", { name: "Options for Launch notes" }).click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await expect(page.getByRole("dialog")).toContainText("This cannot be undone.");
    await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
    await expect(plan.getByText("No chats.")).toBeVisible();

    await plan.getByRole("button", { name: "Options for Launch plan" }).click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    await expect(page.getByRole("dialog")).toContainText("“Launch plan” will be deleted.");
    await keepScreenshot(page, testInfo, `sidebar-confirm-${theme}`);
    await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
    await expect(plan).toHaveCount(0);
  });

  test(`an assistant turn stages an e-mail draft that is edited and sent (${theme})`, async ({
    page,
    devserver,
    signedIn,
  }, testInfo) => {
    test.setTimeout(240_000);
    await devserver.control("reset", { method: "POST" });
    await page.setViewportSize({ width: 1400, height: 900 });
    await signedIn({ theme });
    const box = page.getByLabel("Ask Korvane");
    await box.fill("Write the roadmap mail");
    await box.press("Enter");
    await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 30_000 });

    // The streamed compose activity opened the panel on its own.
    const panel = page.getByRole("complementary", { name: "Email composer" });
    await expect(panel.getByRole("heading", { name: "Compose email" })).toBeVisible();
    await panel.getByRole("button", { name: "Close email composer" }).click();
    await expect(panel).toHaveCount(0);

    const notice = page.locator(".email-draft-notice").last();
    await expect(notice).toContainText("Roadmap update");
    await notice.getByRole("button", { name: "Open composer" }).click();
    await expect(panel.getByText("Gmail")).toBeVisible();

    await devserver.control("requests", { method: "DELETE" });
    await panel.getByLabel("Body").fill("Hello **team**,\n\nThe roadmap is ready.");
    const preview = panel.frameLocator("iframe.email-draft-preview");
    await expect(preview.locator("strong")).toHaveText("team");
    const log = (await (await devserver.control("requests?method=POST")).json()) as { path: string }[];
    expect(log.filter((entry) => entry.path.endsWith("/render-preview"))).toHaveLength(1);
    await keepScreenshot(page, testInfo, `email-composer-${theme}`);

    await panel.getByLabel("To", { exact: true }).fill("ana@example.com; ben@example.com");
    await panel.getByRole("button", { name: "Send email to ana@example.com; ben@example.com" }).click();
    await expect(panel).toHaveCount(0);
    await notice.getByRole("button", { name: "Open composer" }).click();
    await expect(panel.getByText(/No active review drafts are available/)).toBeVisible();
  });
}

test("a source clicked while the e-mail panel is open shows its document", async ({ page, devserver, signedIn }) => {
  test.setTimeout(240_000);
  await devserver.control("reset", { method: "POST" });
  await page.setViewportSize({ width: 1400, height: 900 });
  await signedIn();
  const box = page.getByLabel("Ask Korvane");
  await box.fill("Write the roadmap mail");
  await box.press("Enter");
  await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 30_000 });
  const panel = page.getByRole("complementary", { name: "Email composer" });
  await expect(panel.getByRole("heading", { name: "Compose email" })).toBeVisible();
  await panel.getByLabel("Subject").fill("Kept subject");

  const answer = page.locator(".chat-message--assistant").last();
  await answer.getByText(/Sources: 2 sources/).click();
  await answer.getByRole("button", { name: /Welcome/ }).click();
  await expect(panel).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Collapse document reader" })).toBeVisible();
  await expect(page.locator(".document-reader-sidebar")).toContainText("Korvane keeps");

  await page.locator(".email-draft-notice").last().getByRole("button", { name: "Open composer" }).click();
  await expect(panel.getByLabel("Subject")).toHaveValue("Kept subject");
});
