import { expect, test } from "../fixtures";

test("the built page loads in the web runtime", async ({ page, pageUrl }) => {
  await page.goto(pageUrl);
  await expect(page.locator("#root")).not.toBeEmpty();
});
