import { connect, expect, logOut, signIn, test } from "../fixtures";

// A sign-in, a sign-out and a second sign-in, each waiting on the server: a few seconds on a quiet machine,
// many times that on a loaded one.
test.describe.configure({ timeout: 120_000 });

type LoggedRequest = { method: string; path: string };

test("the next user of this window is shown nothing of the file the last one had open", async ({
  page,
  devserver,
  signedIn,
}) => {
  await signedIn();
  await page.getByRole("button", { name: "Show files" }).click();
  const tree = page.getByRole("navigation", { name: "File areas" });
  await tree.getByRole("button", { name: "Finance" }).click();
  await tree.getByRole("button", { name: "Budget.md" }).click();
  const preview = page.getByRole("region", { name: "Document preview" });
  await expect(preview.getByRole("heading", { name: "Budget", level: 2 })).toBeVisible();

  // The account menu sits beside the chats.
  await page.getByRole("button", { name: "Show chats" }).click();
  await logOut(page);
  await expect(page.getByLabel("Korvane URL")).toHaveValue(devserver.url);
  await connect(page, devserver.url);
  await devserver.control("requests", { method: "DELETE" });
  await signIn(page, "member@korvane.local", "member-password");
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
  await page.getByRole("button", { name: "Show files" }).click();
  // The tree's listing has answered: an open of a remembered file would have begun with the page.
  await expect(tree.getByRole("button", { name: "Strategy" })).toBeVisible();
  await expect(preview.getByRole("heading", { name: "Select a file" })).toBeVisible();
  await expect(page.getByText("Unable to open file")).toHaveCount(0);

  // A file of this user's opens; the last user's was never asked for.
  await tree.getByRole("button", { name: "Strategy" }).click();
  await tree.getByRole("button", { name: "Plan.md" }).click();
  await expect(preview.getByRole("heading", { name: "Plan", level: 2 })).toBeVisible();
  const log = (await (await devserver.control("requests?pathPrefix=/v1/")).json()) as LoggedRequest[];
  expect(log.filter((entry) => entry.path.includes("Budget"))).toEqual([]);
});
