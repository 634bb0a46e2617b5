import type { Page } from "@playwright/test";
import { expect, keepScreenshot, test, themes } from "../fixtures";
import { usersRowLayouts } from "../usersTableLayout";
import { jumpHalfway, scrollOnceDrawn } from "../windowJump";

test.describe.configure({ timeout: 120_000 });

async function openUserManagement(page: Page) {
  await page.locator(".profile-trigger").click();
  await page.getByRole("menuitem", { name: "User management" }).click();
  return page.getByRole("region", { name: "Admin settings" });
}

for (const theme of themes)
  for (const width of [1100, 1020, 900])
    test(`users rows show the whole role and a one-line address at ${width} px, ${theme} theme`, async ({
      page,
      signedIn,
    }, testInfo) => {
      await page.setViewportSize({ width, height: 760 });
      await signedIn({ theme });
      const admin = await openUserManagement(page);
      await expect(admin.getByText("Max Member")).toBeVisible();
      await admin.getByLabel("Show deactivated").check();
      await expect(admin.getByText("Fern Former")).toBeVisible();
      const layouts = await page.evaluate(usersRowLayouts);
      expect(layouts.map((row) => row.address)).toContain("owner@korvane.local");
      for (const row of layouts) {
        expect(row, row.address).toMatchObject({ addressLines: 1, addressWhole: true, withinPane: true });
        expect(row.roleWidth, `the role select of ${row.address}`).toBeGreaterThanOrEqual(row.roleNeeds - 0.5);
      }
      await keepScreenshot(page, testInfo, `admin-users-${width}-${theme}`);
    });

const manyUsers = Array.from({ length: 10_004 }, (_, index) => {
  const number = String(index + 1).padStart(5, "0");
  return {
    id: index === 0 ? "user_demo" : `user_${number}`,
    email: index === 0 ? "demo@korvane.local" : `person-${number}@korvane.local`,
    full_name: index === 0 ? "Demo User" : `Person ${number}`,
    role: index % 3 === 0 ? "admin" : "member",
    is_active: true,
    joined_at: "2026-01-05T09:00:00Z",
    last_active_at: null,
    invited_by: null,
    can_manage: index !== 0,
  };
});

test("a list of ten thousand users draws a window of rows, and a row far down is reached by scrolling and by the keyboard", async ({
  page,
  signedIn,
  devserver,
}) => {
  await page.setViewportSize({ width: 1100, height: 760 });
  await devserver.post("scripts", { method: "GET", path: "/v1/admin/users", json: manyUsers, sticky: true });
  await signedIn();
  const admin = await openUserManagement(page);
  const rows = admin.locator(".admin-table tbody tr:not(.admin-table-gap)");
  await expect(admin.getByText("Person 00002", { exact: true })).toBeVisible();
  expect(await rows.count()).toBeLessThan(100);
  await expect(admin.locator(".admin-table")).toHaveAttribute("aria-rowcount", "10005");

  const pane = admin.locator(".settings-content");
  await pane.evaluate((element) => (element.scrollTop = element.scrollHeight));
  const last = admin.getByRole("combobox", { name: "Role for Person 10004" });
  await expect(last).toBeVisible();
  expect(await rows.count()).toBeLessThan(100);
  await expect(admin.getByText("Person 00002", { exact: true })).toHaveCount(0);
  await expect(
    admin.getByRole("row", { name: /Person 10004/ }).getByRole("button", { name: "Deactivate" }),
  ).toBeEnabled();

  // A jump into rows never drawn (a drag of the scrollbar) shows the rows there and leaves the scroll where it
  // was put: rows placed at a height other than theirs would move it as they are measured.
  await pane.evaluate((element) => (element.scrollTop = 0));
  await expect(admin.getByText("Person 00002", { exact: true })).toBeVisible();
  const asked = await pane.evaluate(jumpHalfway);
  await expect.poll(() => pane.evaluate(scrollOnceDrawn, "tbody tr:not(.admin-table-gap)")).not.toBeNull();
  // Rows differ in height by a few pixels (a name or an inviter on a second line), and the rows above the view
  // that are measured after the jump move it by that much; rows placed at a height other than theirs moved it
  // by a row's height and more.
  expect(Math.abs((await pane.evaluate(scrollOnceDrawn, "tbody tr:not(.admin-table-gap)"))! - asked)).toBeLessThan(10);

  // Back at the top, Tab walks down the rows past the first screenful; the focused row is always drawn.
  await pane.evaluate((element) => (element.scrollTop = 0));
  await admin.getByRole("combobox", { name: "Role for Person 00002" }).focus();
  for (let step = 0; step < 3 * 40; step += 1) await page.keyboard.press("Tab");
  const focused = await page.evaluate(() => document.activeElement?.closest("tr")?.getAttribute("aria-rowindex"));
  expect(Number(focused)).toBeGreaterThan(40);
  await expect(page.locator(":focus")).toBeInViewport();
});

// The demo workspace has no e-mail set up: the server refuses a reset, and the page says so beside the reset,
// in the server's words, and not on the invitations.
for (const width of [1100, 900])
  test(`a refused password reset says why in its row at ${width} px`, async ({ page, signedIn }) => {
    await page.setViewportSize({ width, height: 760 });
    await signedIn();
    const admin = await openUserManagement(page);
    const row = admin.getByRole("row", { name: /Max Member/ });
    await row.getByRole("button", { name: "Reset password" }).click();
    const refused =
      "E-mail is not set up for this workspace, so no password reset e-mail was sent. Set it up under Email Setup first.";
    await expect(row.getByRole("alert")).toHaveText(refused);
    await expect(row.getByRole("alert")).toBeInViewport({ ratio: 1 });
    const content = admin.locator(".settings-content");
    expect(await content.evaluate((element) => element.scrollWidth - element.clientWidth)).toBeLessThanOrEqual(0);
    await expect(admin.locator(".settings-notice")).toHaveCount(0);
    await admin.getByRole("tab", { name: "Invites" }).click();
    await expect(admin.getByText(/no password reset e-mail was sent/)).toHaveCount(0);
  });
