// The desktop journey's road in the browser: connect, sign in, a message with
// an attachment whose chat socket drops mid-answer, its source in the reader,
// a live document edited here and by another member, the source saved through
// the browser's download, the Dictation tab saying it needs the desktop app, a
// project that the conversation moves into, sign out, and a reload that comes
// back at the sign-in screen of the same server.
import { readFileSync } from "node:fs";
import type { Page, TestInfo } from "@playwright/test";
import { expect, keepScreenshot, logOut, test } from "../fixtures";
import { signInAs } from "../otherMember";

// Hiding the caret writes an inline style on the focused element, which inside a live document's
// sync root is an edit of the document; the screenshots leave the page as it is.
const keep = (page: Page, testInfo: TestInfo, name: string) =>
  keepScreenshot(page, testInfo, name, { caret: "initial" });

const dashboardPath = "workspace/dashboards/sales-dashboard.html";

test("the whole road in the browser", async ({ page, devserver, signedIn }, testInfo) => {
  test.setTimeout(240_000);
  await devserver.control("reset", { method: "POST" });
  await page.setViewportSize({ width: 1200, height: 860 });

  await signedIn();
  await keep(page, testInfo, "signed-in");

  const answer = "Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu.";
  expect((await devserver.post("chat-script", { answer })).status).toBe(201);
  expect(
    (await devserver.post("stream-faults", { stream: "chat", action: "drop", match: { event_type: "answer_delta" } }))
      .status,
  ).toBe(201);
  await page
    .getByTestId("composer-file-input")
    .setInputFiles({ name: "plan.md", mimeType: "", buffer: Buffer.from("# Plan\n") });
  // A new chip is queued before it uploads, and nothing is sent until it is ready.
  await expect(page.locator(".attachment-chip--ready", { hasText: "plan.md" })).toBeVisible();
  await page.getByLabel("Ask Korvane").fill("What is on the roadmap?");
  await expect(page.getByRole("button", { name: "Send message" })).toBeEnabled();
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
  const reader = page.getByRole("complementary", { name: "Document reader" });
  const openSource = async () => {
    const sources = assistant.locator(".sources-list");
    if (!(await sources.evaluate((details) => (details as HTMLDetailsElement).open))) {
      await sources.locator("summary").click();
    }
    await sources.locator("li button, li a").first().click();
    await expect(reader.locator(".document-reader-title")).toHaveText("Welcome");
  };
  await openSource();
  await keep(page, testInfo, "reader");

  // A live document: the edit is saved to the server, and another member's
  // edit, made through the server's API, arrives while it is open.
  const other = await signInAs(devserver.url, "owner@korvane.local", "owner-password");
  await page.getByRole("button", { name: "Open Sales dashboard" }).click();
  const live = page.frameLocator("iframe.document-reader-html-frame");
  await live.locator("#owner").pressSequentially("Dana");
  await expect.poll(async () => (await other.document(dashboardPath)).content).toContain('id="owner" value="Dana"');
  await expect(page.getByRole("toolbar", { name: "Live document controls" }).getByRole("status")).toHaveText(/^Saved/);
  await keep(page, testInfo, "live-document-saved");
  const saved = await other.document(dashboardPath);
  await other.updateDocument(
    dashboardPath,
    saved.content.replace("Next step: review the West region.", "Next step: call the West team on Friday."),
    saved.revision,
  );
  // Nothing is left unsaved, so the edit shows at once, without a conflict.
  const remoteText = "Next step: call the West team on Friday.";
  await expect(live.locator("#next-step")).toHaveText(remoteText);
  await expect(live.locator("#owner")).toHaveValue("Dana");
  await expect(page.getByText("This document changed elsewhere.")).toBeHidden();
  await expect(page.getByRole("toolbar", { name: "Live document controls" }).getByRole("status")).toHaveText(/^Saved/);
  await keep(page, testInfo, "live-document-remote-edit");
  await page.getByRole("button", { name: "Close pinned application" }).click();
  await openSource();

  // Saved as a file: outside the desktop, through the browser's download.
  const download = page.waitForEvent("download");
  await reader.getByRole("button", { name: "Download file" }).click();
  const file = await download;
  expect(file.suggestedFilename()).toBe("Welcome.md");
  expect(readFileSync(await file.path(), "utf8")).toBe((await other.document("workspace/Welcome.md")).content);

  // Dictation needs the desktop program: the composer has no microphone, and
  // the Dictation tab says why.
  await expect(page.getByRole("button", { name: /dictation|recording/i })).toHaveCount(0);
  await page.locator(".profile-trigger").click();
  await page.getByRole("menuitem", { name: "Settings" }).click();
  await page
    .getByRole("navigation", { name: "Settings sections" })
    .getByRole("button", { name: /Dictation/ })
    .click();
  await expect(page.getByRole("tabpanel", { name: "Dictation" })).toContainText(
    "Dictation runs natively and is only available in the Korvane desktop app",
  );
  await keep(page, testInfo, "dictation-settings");
  await page.getByRole("button", { name: "Close settings" }).click();

  // A new project, and the conversation moved into it from its menu.
  await page.getByRole("button", { name: "New project" }).click();
  await page.getByLabel("New project name").fill("Launch");
  await page.getByLabel("New project name").press("Enter");
  const launch = page.getByRole("region", { name: "Launch" });
  await expect(launch).toBeVisible();
  const unfiled = page.getByRole("region", { name: "Conversations" });
  const expand = async (group: typeof launch) => {
    const toggle = group.locator(".conversation-group-toggle");
    if ((await toggle.getAttribute("aria-expanded")) !== "true") await toggle.click();
  };
  await expand(unfiled);
  await unfiled.getByRole("button", { name: "Options for What is on the roadmap?" }).click();
  await page.getByRole("menu").getByRole("menuitem", { name: "Launch" }).click();
  await expand(launch);
  await expect(launch).toContainText("What is on the roadmap?");
  await expect(unfiled).not.toContainText("What is on the roadmap?");
  await keep(page, testInfo, "project");

  await logOut(page);
  await expect(page.getByLabel("Korvane URL")).toHaveValue(devserver.url);

  // The server is remembered, the login is not.
  await page.reload();
  await expect(page.getByRole("heading", { name: "Sign in to Korvane" })).toBeVisible();
  await expect(page.getByText(devserver.url, { exact: true })).toBeVisible();
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeHidden();
  await keep(page, testInfo, "reloaded");
});
