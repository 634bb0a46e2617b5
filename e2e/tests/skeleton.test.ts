import { expect, test } from "../fixtures";

test("the built page loads in the web runtime", async ({ page, pageUrl }) => {
  await page.goto(pageUrl);
  await expect(page.locator("#root")).not.toBeEmpty();
});

test("the devserver answers health and preflight for the page's origin", async ({ page, pageUrl, devserver }) => {
  await page.goto(pageUrl);
  const health = await page.evaluate(async (url) => {
    const response = await fetch(`${url}/v1/health`, { headers: { "content-type": "application/json" } });
    return { status: response.status, body: await response.json() };
  }, devserver.url);
  expect(health.status).toBe(200);
  expect(health.body).toBeTruthy();
});
