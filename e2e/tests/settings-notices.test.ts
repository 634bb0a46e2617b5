import type { Locator } from "@playwright/test";
import { expect, keepScreenshot, openSettings, test } from "../fixtures";

// The boxes of the dialog's controls that a notice's box overlaps, each named by its text or label.
async function controlsUnder(dialog: Locator): Promise<string[]> {
  return dialog.evaluate((root) => {
    const visible = (rect: DOMRect) => rect.width > 0 && rect.height > 0;
    const overlaps = (a: DOMRect, b: DOMRect) =>
      a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const notices = [...root.querySelectorAll(".settings-notice")].map((notice) => notice.getBoundingClientRect());
    const controls = [...root.querySelectorAll("button, input, select, textarea, a[href], [role=tab]")];
    return controls
      .filter((control) => !control.closest(".settings-notice"))
      .filter((control) => {
        const rect = control.getBoundingClientRect();
        return visible(rect) && notices.some((notice) => overlaps(notice, rect));
      })
      .map((control) => control.getAttribute("aria-label") || control.textContent?.trim() || control.tagName);
  });
}

for (const width of [900, 1280]) {
  test.describe(`settings notices at ${width} px`, () => {
    test.use({ viewport: { width, height: 640 } });

    test("no notice covers a control", async ({ page, signedIn }, testInfo) => {
      await signedIn();
      const dialog = await openSettings(page);

      await dialog.getByLabel("Name").fill("Demo Person");
      await dialog.getByRole("button", { name: "Save Account" }).click();
      await expect(dialog.getByText("Account updated.")).toBeVisible();
      expect(await controlsUnder(dialog)).toEqual([]);
      await keepScreenshot(page, testInfo, `settings-notice-account-${width}`);

      const nav = dialog.getByRole("navigation", { name: "Settings sections" });
      await nav.getByRole("button", { name: /Apps/ }).click();
      await dialog.getByRole("button", { name: "+ Add MCP" }).click();
      await dialog.getByLabel("Name").fill("Search tools");
      await dialog.getByLabel("URL").fill("https://ann:s3cret@search.example.com/mcp");
      await dialog.getByRole("button", { name: "Save", exact: true }).click();
      await expect(dialog.getByRole("alert")).toContainText("Remove the user name and password from the URL");
      expect(await controlsUnder(dialog)).toEqual([]);
      await keepScreenshot(page, testInfo, `settings-notice-mcp-${width}`);
    });
  });
}
