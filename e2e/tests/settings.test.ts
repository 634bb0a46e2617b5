import { expect, keepScreenshot, openSettings, test, themes } from "../fixtures";

// Every tab of the settings and the admin page, each against the devserver: many steps a scenario.
test.describe.configure({ timeout: 120_000 });

for (const theme of themes) {
  test.describe(`settings, ${theme} theme`, () => {
    test.use({ viewport: { width: 1200, height: 820 } });

    test("every tab against the devserver", async ({ page, signedIn }, testInfo) => {
      await signedIn({ theme });
      const dialog = await openSettings(page);
      const nav = dialog.getByRole("navigation", { name: "Settings sections" });

      await expect(dialog.getByLabel("Name")).toHaveValue("Demo User");
      await dialog.getByLabel("Name").fill("Demo Person");
      await dialog.getByRole("button", { name: "Save Account" }).click();
      await expect(dialog.getByText("Account updated.")).toBeVisible();
      await keepScreenshot(page, testInfo, `settings-account-${theme}`);

      await nav.getByRole("button", { name: /Connections/ }).click();
      await expect(dialog.getByRole("heading", { name: "Personal Google connection" })).toBeVisible();
      await expect(dialog.getByText("Linked email")).toBeVisible();
      await keepScreenshot(page, testInfo, `settings-connections-${theme}`);
      await dialog.getByRole("tab", { name: "Outlook" }).click();
      await expect(dialog.getByRole("button", { name: "Connect Outlook" })).toBeDisabled();

      await nav.getByRole("button", { name: /Apps/ }).click();
      await expect(dialog.getByRole("heading", { name: "Notion" })).toBeVisible();
      await expect(
        dialog.getByText("Apps setup is available in the desktop app because OAuth completes locally."),
      ).toBeVisible();
      await keepScreenshot(page, testInfo, `settings-apps-${theme}`);
      await dialog.getByRole("button", { name: "+ Add MCP" }).click();
      await dialog.getByLabel("Name").fill("Search tools");
      await dialog.getByLabel("URL").fill("https://search.example.com/mcp?key=s3cret");
      await dialog.getByLabel("header key").fill("Authorization");
      await dialog.getByLabel("header value").fill("Bearer s3cret");
      await keepScreenshot(page, testInfo, `settings-mcp-form-${theme}`);
      await dialog.getByRole("button", { name: "Save", exact: true }).click();
      await expect(dialog.getByText("MCP server added.")).toBeVisible();
      const card = dialog.locator(".mcp-server-card", { hasText: "Search tools" });
      await expect(card.getByText("Streamable HTTP · headers stored")).toBeVisible();
      // Neither the card nor the edit form shows the address's secret; an address left as shown is kept.
      const target = card.locator(".mcp-server-target");
      await expect(target).toHaveText("https://search.example.com/mcp?key=•••");
      await card.getByRole("button", { name: "Edit MCP server" }).click();
      await expect(dialog.getByLabel("URL")).toHaveValue("https://search.example.com/mcp?key=•••");
      await dialog.getByRole("button", { name: "Remove header", exact: true }).click();
      await dialog.getByRole("button", { name: "Save changes" }).click();
      await expect(dialog.getByText(/Kept the stored header Authorization/)).toBeVisible();
      await expect(target).toHaveText("https://search.example.com/mcp?key=•••");
      await expect(dialog).not.toContainText("s3cret");
      // A changed path keeps the stored secret its mask stands for; a mask that moved to another key is refused.
      await card.getByRole("button", { name: "Edit MCP server" }).click();
      await dialog.getByLabel("URL").fill("https://search.example.com/mcp2?key=•••");
      const update = page.waitForRequest((request) => request.method() === "PATCH");
      await dialog.getByRole("button", { name: "Save changes" }).click();
      expect((await update).postDataJSON()).toMatchObject({ url: "https://search.example.com/mcp2?key=s3cret" });
      await expect(target).toHaveText("https://search.example.com/mcp2?key=•••");
      await card.getByRole("button", { name: "Edit MCP server" }).click();
      await dialog.getByLabel("URL").fill("https://search.example.com/mcp2?apikey=•••");
      await dialog.getByRole("button", { name: "Save changes" }).click();
      await expect(dialog.getByRole("alert")).toHaveText(
        "The URL still holds hidden values (•••) that could not be matched to the stored URL. Enter the hidden parts again: type the URL in full, with its secret values.",
      );
      await dialog.getByRole("button", { name: "Cancel" }).click();
      await expect(dialog).not.toContainText("s3cret");
      await keepScreenshot(page, testInfo, `settings-mcp-list-${theme}`);
      await card.getByRole("button", { name: "Disable MCP server" }).click();
      await expect(card.getByRole("button", { name: "Enable MCP server" })).toBeVisible();

      await nav.getByRole("button", { name: /Workspace/ }).click();
      await expect(dialog.getByRole("heading", { name: "Workspace Slack connection" })).toBeVisible();
      await keepScreenshot(page, testInfo, `settings-workspace-${theme}`);

      await nav.getByRole("button", { name: /Chat/ }).click();
      const snap = dialog.getByRole("button", { name: "Snap to top" });
      const before = await snap.getAttribute("aria-pressed");
      await snap.click();
      await expect(snap).toHaveAttribute("aria-pressed", before === "true" ? "false" : "true");
      await keepScreenshot(page, testInfo, `settings-chat-${theme}`);

      await nav.getByRole("button", { name: /Dictation/ }).click();
      await expect(dialog.getByText(/only available in the Korvane desktop app/)).toBeVisible();
      await keepScreenshot(page, testInfo, `settings-dictation-${theme}`);

      await page.keyboard.press("Escape");
      await expect(dialog).toBeHidden();
    });

    test("admin page: users, invitations and e-mail setup", async ({ page, signedIn }, testInfo) => {
      await signedIn({ theme });
      await page.locator(".profile-trigger").click();
      await page.getByRole("menuitem", { name: "User management" }).click();
      const admin = page.getByRole("region", { name: "Admin settings" });
      await expect(admin.getByRole("heading", { name: "User management" })).toBeVisible();
      await expect(admin.getByText("Max Member")).toBeVisible();
      await expect(admin.getByText("Fern Former")).toBeHidden();
      await admin.getByLabel("Show deactivated").check();
      await expect(admin.getByText("Fern Former")).toBeVisible();
      await keepScreenshot(page, testInfo, `admin-users-${theme}`);

      await admin.getByRole("tab", { name: "Invites" }).click();
      await admin.getByLabel("Invite email").fill("  New.Person@Example.COM ");
      await admin.getByRole("button", { name: "Create invite" }).click();
      await expect(admin.getByText(/Invite created\. Share code .+ manually\./)).toBeVisible();
      await expect(admin.locator("tbody tr").first()).toContainText("new.person@example.com");
      await keepScreenshot(page, testInfo, `admin-invites-${theme}`);

      await admin.getByRole("button", { name: /Email Setup/ }).click();
      await expect(admin.getByRole("heading", { name: "Email setup" })).toBeVisible();
      await admin.getByLabel("Sender name").fill("Korvane");
      await admin.getByLabel("From address").fill("Mail@Korvane.local");
      await admin.getByLabel("API key").fill("re_test_key");
      await admin.getByRole("button", { name: "Save email setup" }).click();
      await expect(admin.getByText("Email setup saved.")).toBeVisible();
      await expect(admin.locator(".integration-status")).toHaveText("Pending verification");
      await expect(admin.getByLabel("API key")).toHaveValue("");
      await keepScreenshot(page, testInfo, `admin-email-${theme}`);
    });
  });
}

for (const size of [
  { width: 900, height: 680 },
  { width: 1100, height: 760 },
])
  test.describe(`admin page at ${size.width} × ${size.height}`, () => {
    test.use({ viewport: size });

    test("the users table fits without sideways scrolling, and a notice the user caused shows", async ({
      page,
      signedIn,
    }) => {
      test.setTimeout(60_000);
      await signedIn();
      await page.locator(".profile-trigger").click();
      await page.getByRole("menuitem", { name: "User management" }).click();
      const admin = page.getByRole("region", { name: "Admin settings" });
      await admin.getByLabel("Show deactivated").check();
      await expect(admin.getByText("Fern Former")).toBeVisible();
      const content = admin.locator(".settings-content");
      const overflow = await content.evaluate((element) => element.scrollWidth - element.clientWidth);
      expect(overflow).toBeLessThanOrEqual(0);
      for (const column of ["State", "Actions"])
        await expect(admin.getByRole("columnheader", { name: column })).toBeInViewport({ ratio: 1 });
      await expect(admin.getByLabel("Show deactivated")).toBeInViewport({ ratio: 1 });

      await admin
        .getByRole("row", { name: /Max Member/ })
        .getByRole("button", { name: "Reset password" })
        .click();
      // The demo workspace has no e-mail set up, so the server refuses and the page says why.
      const notice = admin.getByRole("alert").filter({ hasText: "no password reset e-mail was sent" });
      await expect(notice).toBeInViewport({ ratio: 1 });
    });
  });
