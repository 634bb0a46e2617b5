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

// The failure a sign-in without a browser answers with: the program's own, with an address made for this
// sign-in that the user opens by hand.
const signInUrl =
  "http://127.0.0.1:8000/oauth/authorize?response_type=code&client_id=korvane-desktop&redirect_uri=http%3A%2F%2F127.0.0.1%3A43123%2Fcallback&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256&state=Zm9vYmFyYmF6cXV4Zm9vYmFyYmF6cXV4Zm9vYmFyYmF6";
const noBrowser = {
  code: "backend_error",
  message: `Failed to open browser for MCP sign-in. Open this URL manually: ${signInUrl}. Launch attempts: open failed: No such file or directory (os error 2); system opener failed: the system did not accept the URL; xdg-open exited with status 4`,
  status: null,
};

for (const width of [900, 1280]) {
  test.describe(`an MCP sign-in without a browser at ${width} px`, () => {
    test.use({ viewport: { width, height: 640 } });

    test("shows the address whole, and the cards' buttons stay in the panel", async ({ page, signedIn }, testInfo) => {
      await signedIn();
      const dialog = await openSettings(page);
      await dialog.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: /Apps/ }).click();
      await dialog.getByRole("tab", { name: "MCP" }).click();
      const card = dialog.locator(".mcp-server-card", { hasText: "Docs search" });
      await expect(card.getByRole("button", { name: "Authenticate" })).toBeEnabled();
      // The desktop shell's bridge, answering the sign-in as the program does when no browser starts.
      await page.evaluate((failure) => {
        (window as unknown as { __KORVANE__: unknown }).__KORVANE__ = {
          invoke: (command: string) =>
            Promise.reject(
              command === "korvane_mcp_desktop_connect" ? failure : { ...failure, message: `${command} is not faked` },
            ),
          listen: () => () => {},
        };
      }, noBrowser);
      await card.getByRole("button", { name: "Authenticate" }).click();

      const notice = dialog.getByRole("alert");
      await expect(notice).toHaveText(noBrowser.message);
      await expect(notice.locator(".settings-notice-address")).toHaveText(signInUrl);
      await keepScreenshot(page, testInfo, `settings-mcp-no-browser-${width}`);

      const panel = dialog.locator(".settings-panel");
      expect(await panel.evaluate((element) => element.scrollWidth - element.clientWidth)).toBeLessThanOrEqual(0);
      const bounds = (await panel.boundingBox())!;
      const buttons = dialog.locator(".mcp-server-card button");
      expect(await buttons.count()).toBeGreaterThan(0);
      for (const button of await buttons.all()) {
        const box = (await button.boundingBox())!;
        const name = (await button.getAttribute("aria-label")) ?? (await button.textContent());
        expect(box.x, `${name}`).toBeGreaterThanOrEqual(Math.max(bounds.x, 0));
        expect(box.x + box.width, `${name}`).toBeLessThanOrEqual(Math.min(bounds.x + bounds.width, width));
      }
    });
  });
}
