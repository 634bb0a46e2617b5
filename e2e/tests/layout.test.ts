import type { Page } from "@playwright/test";
import { railWidth, sidebarMinWidth } from "../../web/shell/layoutRules";
import { connect, expect, keepScreenshot, signIn, test, themes, type Theme } from "../fixtures";

async function openWithTheme(page: Page, pageUrl: string, theme: Theme) {
  await page.addInitScript((mode) => window.localStorage.setItem("korvane.theme", mode), theme);
  await page.goto(pageUrl);
  await expect(page.locator("html")).toHaveAttribute("data-theme", theme);
}

// Through the connect and sign-in screens, as far as the signed-in hub.
async function signInAt(page: Page, serverUrl: string, email: string, password: string) {
  await connect(page, serverUrl);
  await signIn(page, email, password);
  await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
}

for (const theme of themes) {
  test.describe(`${theme} theme`, () => {
    test.use({ viewport: { width: 620, height: 680 } });

    test("signed out: connect, then sign in", async ({ page, pageUrl, devserver }, testInfo) => {
      await openWithTheme(page, pageUrl, theme);
      const frame = page.locator("main.desktop.auth-desktop");
      await expect(frame).toBeVisible();
      await expect(frame.locator(".window-drag-region")).toHaveAttribute("aria-hidden", "true");
      await expect(page.getByRole("img", { name: "Korvane" })).toBeVisible();
      await expect(page.getByLabel("Korvane URL")).toBeVisible();
      await keepScreenshot(page, testInfo, `signed-out-connect-${theme}`);

      await connect(page, devserver.url);
      await expect(page.getByText(new URL(devserver.url).origin)).toBeVisible();
      await keepScreenshot(page, testInfo, `signed-out-sign-in-${theme}`);
    });

    test("signed out: every control of the sign-up page can be brought inside the window", async ({
      page,
      pageUrl,
      devserver,
    }, testInfo) => {
      await openWithTheme(page, pageUrl, theme);
      await connect(page, devserver.url);
      await page.getByRole("button", { name: "Sign up" }).click();
      const register = page.getByRole("region", { name: "Register workspace" });
      await expect(register.getByRole("button", { name: "Create account" })).toBeVisible();
      await keepScreenshot(page, testInfo, `signed-out-sign-up-${theme}`, {});
      const controls = register.locator("button, input, a[href]");
      expect(await controls.count()).toBeGreaterThan(5);
      const window = page.viewportSize()!;
      for (const control of await controls.all()) {
        await control.scrollIntoViewIfNeeded();
        const box = (await control.boundingBox())!;
        const name = (await control.getAttribute("aria-label")) ?? (await control.textContent()) ?? "";
        expect.soft(box.x, name).toBeGreaterThanOrEqual(0);
        expect.soft(box.y, name).toBeGreaterThanOrEqual(0);
        expect.soft(box.x + box.width, name).toBeLessThanOrEqual(window.width);
        expect.soft(box.y + box.height, name).toBeLessThanOrEqual(window.height);
      }
      await keepScreenshot(page, testInfo, `signed-out-sign-up-end-${theme}`, {});
    });

    test("signed out: each field of the sign-up page, focused by Tab, shows whole with its focus mark", async ({
      page,
      pageUrl,
      devserver,
    }, testInfo) => {
      await openWithTheme(page, pageUrl, theme);
      await connect(page, devserver.url);
      await page.getByRole("button", { name: "Sign up" }).click();
      const register = page.getByRole("region", { name: "Register", exact: true });
      const fullName = register.getByLabel("Full name");
      await expect(fullName).toBeFocused();
      const window = page.viewportSize()!;
      for (const label of ["Work email", "Invite key", "Password"]) {
        await page.keyboard.press("Tab");
        const field = register.getByLabel(label);
        await expect(field).toBeFocused();
        // The mark is the outline drawn outside the field: its width and offset.
        const { box, mark } = await field.evaluate((element) => {
          const style = getComputedStyle(element);
          const { x, y, width, height } = element.getBoundingClientRect();
          return {
            box: { x, y, width, height },
            mark: parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset),
          };
        });
        expect(mark, label).toBeGreaterThan(0);
        expect.soft(box.y - mark, label).toBeGreaterThanOrEqual(0);
        expect.soft(box.y + box.height + mark, label).toBeLessThanOrEqual(window.height);
        expect.soft(box.x - mark, label).toBeGreaterThanOrEqual(0);
        expect.soft(box.x + box.width + mark, label).toBeLessThanOrEqual(window.width);
      }
      await keepScreenshot(page, testInfo, `signed-out-sign-up-password-${theme}`, {});
    });
  });

  test.describe(`${theme} theme, signed in`, () => {
    test.use({ viewport: { width: 1100, height: 760 } });

    test("signed in: sidebar, rail, account menu and chat", async ({ page, pageUrl, devserver }, testInfo) => {
      await openWithTheme(page, pageUrl, theme);
      await signInAt(page, devserver.url, "demo@korvane.local", "demo-password");

      const hub = page.getByRole("region", { name: "Korvane intelligence hub" });
      const sidebar = page.getByRole("complementary", { name: "Primary navigation" });
      await expect(sidebar).toHaveClass(/sidebar--chat/);
      await expect(page.getByRole("navigation", { name: "Application Rail" })).toBeVisible();
      await expect(page.getByRole("button", { name: "Show chats" })).toHaveAttribute("aria-pressed", "true");
      await expect(page.getByRole("region", { name: "Chat workspace" })).toBeVisible();
      // First start: the sidebar is at its lower bound.
      await expect.poll(async () => (await sidebar.boundingBox())?.width).toBeCloseTo(sidebarMinWidth, 0);
      await keepScreenshot(page, testInfo, `signed-in-chat-${theme}`);

      await page.locator(".profile-trigger").click();
      const menu = page.getByRole("menu", { name: "Profile actions" });
      await expect(menu.getByRole("menuitem")).toHaveText(["User management", "Settings", "Log out"]);
      await keepScreenshot(page, testInfo, `signed-in-account-menu-${theme}`);
      await page.keyboard.press("Escape");
      await expect(menu).toBeHidden();

      await page.getByRole("button", { name: "Show files" }).click();
      await expect(page).toHaveURL(/\/files$/);
      await expect(sidebar).toHaveClass(/sidebar--rail/);
      await expect(page.getByRole("region", { name: "File browser workspace" })).toBeVisible();
      // The column narrows with a short transition.
      await expect.poll(async () => (await sidebar.boundingBox())?.width).toBeCloseTo(railWidth, 0);
      await keepScreenshot(page, testInfo, `signed-in-files-${theme}`);

      await page.getByRole("button", { name: "Show chats" }).click();
      await expect(hub).not.toHaveClass(/files-route/);
    });
  });
}

test.describe("signed in", () => {
  test.use({ viewport: { width: 1100, height: 760 } });

  test("the theme switch flips and stores the theme", async ({ page, pageUrl, devserver }) => {
    await page.goto(pageUrl);
    await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
    await signInAt(page, devserver.url, "member@korvane.local", "member-password");
    await page.getByRole("button", { name: "Switch to dark mode" }).click();
    await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
    expect(await page.evaluate(() => window.localStorage.getItem("korvane.theme"))).toBe("dark");
    await expect(page.getByRole("button", { name: "Switch to light mode" })).toBeVisible();
  });

  test("a member sees no user management, and logging out asks first", async ({ page, pageUrl, devserver }) => {
    await page.goto(pageUrl);
    await signInAt(page, devserver.url, "member@korvane.local", "member-password");
    await expect(page.locator(".avatar")).toHaveText("M");
    await page.locator(".profile-trigger").click();
    await expect(page.getByRole("menuitem")).toHaveText(["Settings", "Log out"]);
    await page.getByRole("menuitem", { name: "Log out" }).click();
    const dialog = page.getByRole("dialog", { name: "Confirm log out" });
    await expect(dialog).toContainText("You will need to log in again to access your workspace.");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await expect(dialog).toBeHidden();
    await expect(page.getByRole("region", { name: "Korvane intelligence hub" })).toBeVisible();
  });

  test("a session-only path is kept through sign-in", async ({ page, pageUrl, devserver }) => {
    await page.goto(`${pageUrl}/admin`);
    await signInAt(page, devserver.url, "demo@korvane.local", "demo-password");
    await expect(page).toHaveURL(/\/admin$/);
    await expect(page.getByRole("region", { name: "Admin workspace" })).toBeVisible();
  });

  test("an unknown path and a malformed dashboard id both end up somewhere sound", async ({
    page,
    pageUrl,
    devserver,
  }) => {
    await page.goto(`${pageUrl}/chat/extra`);
    await expect(page).toHaveURL(`${pageUrl}/`);
    await signInAt(page, devserver.url, "demo@korvane.local", "demo-password");
    await page.evaluate(() => {
      window.history.pushState({}, "", "/dashboard/%E0");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    await expect(page).toHaveURL(/\/chat$/);
    await expect(page.getByRole("region", { name: "Chat workspace" })).toBeVisible();
  });
});

test.describe("narrow window", () => {
  test.use({ viewport: { width: 800, height: 760 } });

  test("stacks the sidebar above the content and hides the resize handles", async ({
    page,
    pageUrl,
    devserver,
  }, testInfo) => {
    await page.goto(pageUrl);
    await signInAt(page, devserver.url, "demo@korvane.local", "demo-password");
    const sidebar = page.getByRole("complementary", { name: "Primary navigation" });
    const chat = page.getByRole("region", { name: "Chat workspace" });
    const sidebarBox = await sidebar.boundingBox();
    const chatBox = await chat.boundingBox();
    expect(sidebarBox!.height).toBeLessThanOrEqual(320);
    expect(chatBox!.y).toBeGreaterThanOrEqual(sidebarBox!.y + sidebarBox!.height - 1);
    await expect(page.getByRole("button", { name: "Resize sidebar" })).toBeHidden();
    await keepScreenshot(page, testInfo, "signed-in-narrow-light");
  });

  for (const theme of themes)
    test(`with the reader open the chat keeps its whole composer above it (${theme})`, async ({
      page,
      signedIn,
      devserver,
    }, testInfo) => {
      test.setTimeout(60_000);
      await page.setViewportSize({ width: 860, height: 680 });
      await signedIn({ theme });
      expect((await devserver.post("chat-script", { answer: "See the welcome page." })).status).toBe(201);
      await page.getByLabel("Ask Korvane").fill("Where do I start?");
      await page.getByLabel("Ask Korvane").press("Enter");
      const sources = page.locator(".chat-message--assistant .sources-list");
      await expect(sources).toBeVisible({ timeout: 30_000 });
      if (!(await sources.evaluate((details) => (details as HTMLDetailsElement).open))) {
        await sources.locator("summary").click();
      }
      await sources.locator("li button, li a").first().click();
      const reader = page.getByRole("complementary", { name: "Document reader" });
      await expect(reader.locator(".document-reader-title")).toHaveText("Welcome");
      const chat = (await page.getByRole("region", { name: "Chat workspace" }).boundingBox())!;
      const composer = (await page.locator(".composer").boundingBox())!;
      expect(chat.height).toBeGreaterThanOrEqual(300);
      expect(composer.y).toBeGreaterThanOrEqual(chat.y);
      expect(composer.y + composer.height).toBeLessThanOrEqual(chat.y + chat.height + 1);
      expect(composer.y + composer.height).toBeLessThanOrEqual(680);
      await keepScreenshot(page, testInfo, `signed-in-narrow-reader-${theme}`, {});

      // The reader keeps its own height under the chat: the workspace scrolls to it, the page itself does not.
      expect((await reader.boundingBox())!.height).toBeGreaterThanOrEqual(359);
      expect(await reader.locator(".document-reader-body").evaluate((body) => body.clientHeight)).toBeGreaterThan(150);
      await reader.evaluate((element) => element.scrollIntoView({ block: "end" }));
      const shown = (await reader.boundingBox())!;
      expect(shown.y + shown.height).toBeLessThanOrEqual(680 + 1);
      expect(await page.evaluate(() => [window.scrollY, document.scrollingElement!.scrollHeight])).toEqual([0, 680]);
      await keepScreenshot(page, testInfo, `signed-in-narrow-reader-scrolled-${theme}`, {});
    });
});

// Brings each control of the element to the top of its scrolling box in turn and reports those that something
// else then covers.
async function coveredControls(page: Page, selector: string) {
  return page.evaluate((paneSelector) => {
    const pane = document.querySelector(paneSelector)!;
    const covered: string[] = [];
    for (const control of pane.querySelectorAll<HTMLElement>("button, input, textarea, select, a[href]")) {
      // The resize handle runs the pane's whole height, its top under the window's drag strip.
      if (!control.checkVisibility() || control.classList.contains("document-reader-resize")) continue;
      control.scrollIntoView({ block: "start" });
      // The part of the control that its scrolling boxes show.
      const box = control.getBoundingClientRect();
      for (let at = control.parentElement; at; at = at.parentElement) {
        if (getComputedStyle(at).overflow === "visible") continue;
        const port = at.getBoundingClientRect();
        const [top, left] = [port.top + at.clientTop, port.left + at.clientLeft];
        const [bottom, right] = [
          Math.min(box.bottom, top + at.clientHeight),
          Math.min(box.right, left + at.clientWidth),
        ];
        box.x = Math.max(box.left, left);
        box.y = Math.max(box.top, top);
        box.width = right - box.x;
        box.height = bottom - box.y;
      }
      if (box.width <= 6 || box.height <= 6) continue;
      // The centre and the middle of each edge: rounded corners let the parent through.
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      const points = [
        [x, y],
        [box.left + 3, y],
        [box.right - 3, y],
        [x, box.top + 3],
        [x, box.bottom - 3],
      ];
      for (const [x, y] of points) {
        if (x! < 0 || y! < 0 || x! >= window.innerWidth || y! >= window.innerHeight) continue;
        const hit = document.elementFromPoint(x!, y!);
        if (hit && !control.contains(hit)) {
          const name = control.getAttribute("aria-label") ?? control.textContent?.trim() ?? control.tagName;
          covered.push(
            `${name || control.outerHTML.slice(0, 60)} under ${hit.getAttribute("aria-label") ?? hit.className}`,
          );
          break;
        }
      }
    }
    return covered;
  }, selector);
}

test.describe("the panel toolbar", () => {
  for (const viewport of [
    { width: 1100, height: 760 },
    { width: 860, height: 700 },
  ])
    test(`covers no control of the e-mail composer or the reader, however they scroll (${viewport.width} × ${viewport.height})`, async ({
      page,
      signedIn,
    }) => {
      test.setTimeout(120_000);
      await page.setViewportSize(viewport);
      await signedIn();
      await page.getByLabel("Ask Korvane").fill("Write the roadmap mail");
      await page.getByLabel("Ask Korvane").press("Enter");
      const composer = page.getByRole("complementary", { name: "Email composer" });
      await expect(composer.getByLabel("To", { exact: true })).toBeVisible({ timeout: 60_000 });
      await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 60_000 });
      expect(await coveredControls(page, ".email-composer-sidebar")).toEqual([]);

      const answer = page.locator(".chat-message--assistant").last();
      await answer.getByText(/Sources: 2 sources/).click();
      await answer
        .locator(".sources-list")
        .getByRole("button", { name: /Welcome/ })
        .click();
      const reader = page.getByRole("complementary", { name: "Document reader" });
      // Welcome links to the roadmap, a page long enough to scroll, with a diagram.
      await reader.getByRole("button", { name: "Roadmap", exact: true }).click();
      await expect(reader.locator(".document-reader-title")).toHaveText("Roadmap");
      await expect(reader.locator(".mermaid-diagram-frame svg")).toBeVisible();
      expect(await coveredControls(page, ".document-reader-sidebar")).toEqual([]);
    });
});

// The controls of each card of the chat column that do not fit their card: outside it, cut, or, for the cards'
// action buttons, with a label that wraps.
async function misfitCardControls(page: Page) {
  return page.evaluate(() => {
    const cards =
      ".searching-card, .working-card, .file-changes-card, .generated-pdf-card, .sources-list, .email-draft-notice";
    const actions = ".generated-pdf-card__actions button, .email-draft-notice button";
    const misfits: string[] = [];
    for (const card of document.querySelectorAll<HTMLElement>(`.chat-panel :is(${cards})`)) {
      const box = card.getBoundingClientRect();
      for (const control of card.querySelectorAll<HTMLElement>("button, a[href], summary")) {
        if (!control.checkVisibility()) continue;
        const name = `${card.className.split(" ")[0]} › ${control.textContent?.trim().slice(0, 30)}`;
        const at = control.getBoundingClientRect();
        if (
          at.left < box.left - 0.5 ||
          at.right > box.right + 0.5 ||
          at.top < box.top - 0.5 ||
          at.bottom > box.bottom + 0.5
        )
          misfits.push(`${name}: outside its card`);
        else if (control.scrollWidth > control.clientWidth + 1) misfits.push(`${name}: cut`);
        else if (control.matches(actions)) {
          const text = document.createRange();
          text.selectNodeContents(control);
          const lines = new Set([...text.getClientRects()].map((rect) => Math.round(rect.top)));
          if (lines.size > 1) misfits.push(`${name}: wraps`);
        }
      }
    }
    return misfits;
  });
}

// The window's narrowest width beside wider ones, with either right pane at its default width; at 900 px also
// with the pane dragged as wide as it goes, which leaves the chat its least width.
test("every card of an answer fits its controls at every width from 900 px with either right pane open", async ({
  page,
  signedIn,
}, testInfo) => {
  test.setTimeout(120_000);
  await page.setViewportSize({ width: 1100, height: 760 });
  await signedIn();
  await page.getByLabel("Ask Korvane").fill("Write the roadmap mail");
  await page.getByLabel("Ask Korvane").press("Enter");
  const composer = page.getByRole("complementary", { name: "Email composer" });
  await expect(composer.getByLabel("To", { exact: true })).toBeVisible({ timeout: 60_000 });
  await expect(page.getByRole("button", { name: "Stop generation" })).toHaveCount(0, { timeout: 60_000 });
  const answer = page.locator(".chat-message--assistant").last();
  await expect(answer.locator(".generated-pdf-card")).toBeVisible();
  await expect(answer.locator(".email-draft-notice")).toBeVisible();

  const misfitsAt = async (pane: string) => {
    const found: string[] = [];
    for (const width of [900, 950, 1000, 1050, 1100]) {
      await page.setViewportSize({ width, height: 760 });
      found.push(...(await misfitCardControls(page)).map((misfit) => `${pane} at ${width}: ${misfit}`));
      if (width === 900) await keepScreenshot(page, testInfo, `cards-beside-the-${pane}-900`, {});
    }
    return found;
  };
  expect.soft(await misfitsAt("composer")).toEqual([]);

  await page.setViewportSize({ width: 1100, height: 760 });
  await answer.getByText(/Sources: 2 sources/).click();
  await answer
    .locator(".sources-list")
    .getByRole("button", { name: /Welcome/ })
    .click();
  const reader = page.getByRole("complementary", { name: "Document reader" });
  await expect(reader.locator(".document-reader-title")).toHaveText("Welcome");
  expect.soft(await misfitsAt("reader")).toEqual([]);

  await page.setViewportSize({ width: 900, height: 760 });
  const handle = (await reader.getByRole("button", { name: "Resize document reader" }).boundingBox())!;
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x - 400, handle.y + handle.height / 2, { steps: 4 });
  await page.mouse.up();
  const chat = page.getByRole("region", { name: "Chat workspace" });
  await expect.poll(async () => (await chat.boundingBox())?.width).toBeLessThanOrEqual(201);
  expect(await misfitCardControls(page)).toEqual([]);
  await keepScreenshot(page, testInfo, "cards-beside-the-widest-reader-900", {});
});

// While a diagram is drawn, the renderer measures it in a scratch element that it adds to the body under the
// page, and the document is taller than the window until it is taken away: a control brought into view then
// moved the whole window up, under the drag strip.
test("while a diagram is drawn the window does not scroll to bring a control into view", async ({ page, signedIn }) => {
  await page.setViewportSize({ width: 1100, height: 760 });
  await signedIn();
  await page.evaluate(() => {
    const scratch = document.body.appendChild(document.createElement("div"));
    scratch.id = "dkorvane-mermaid-scratch";
    scratch.style.height = "400px";
  });
  expect(await coveredControls(page, ".sidebar")).toEqual([]);
  expect(await page.evaluate(() => [window.scrollY, document.scrollingElement!.scrollHeight])).toEqual([0, 760]);
});

test("a rendered diagram leaves nothing of the page outside the window", async ({ page, pageUrl, signedIn }) => {
  test.setTimeout(60_000);
  await page.setViewportSize({ width: 1100, height: 760 });
  await signedIn();
  await page.goto(`${pageUrl}/files`);
  const tree = page.getByRole("navigation", { name: "File areas" });
  await tree.getByRole("button", { name: "Workspace" }).click();
  await tree.getByRole("button", { name: "Roadmap.md" }).click();
  const diagram = page.getByRole("region", { name: "Document preview" }).locator(".mermaid-diagram-frame svg");
  await expect(diagram).toBeVisible();
  // The renderer's bindings are attached on the frame after the drawing.
  await expect.poll(() => page.evaluate(() => document.body.children.length)).toBeGreaterThan(1);
  const outside = await page.evaluate(() => {
    const page = document.scrollingElement!;
    const beyond = [...document.body.children]
      .map((child) => ({ name: child.className || child.tagName, box: child.getBoundingClientRect() }))
      .filter(({ box }) => box.bottom > window.innerHeight || box.right > window.innerWidth)
      .map(({ name }) => String(name));
    // A script that brings the diagram into view must not move the whole page.
    document.querySelector(".mermaid-diagram-frame")!.scrollIntoView({ block: "end" });
    return { beyond, scrolled: [window.scrollX, window.scrollY], size: [page.scrollWidth, page.scrollHeight] };
  });
  expect(outside).toEqual({ beyond: [], scrolled: [0, 0], size: [1100, 760] });
});

test("every select of the members dialog has the look of the page's fields", async ({
  page,
  pageUrl,
  signedIn,
}, testInfo) => {
  test.setTimeout(60_000);
  await signedIn();
  await page.goto(`${pageUrl}/files`);
  const tree = page.getByRole("navigation", { name: "File areas" });
  await tree.getByRole("button", { name: "Add folder" }).click();
  await tree.getByLabel("Folder name").fill("Launch");
  await tree.getByRole("button", { name: "Create folder" }).click();
  await tree.getByRole("button", { name: "Manage Launch members" }).click();
  const dialog = page.getByRole("dialog", { name: "Launch members" });
  await dialog.getByPlaceholder("Search people or email").fill("member@korvane.local");
  await dialog.getByRole("button", { name: "Add" }).click();
  const row = dialog.getByLabel("Role for member@korvane.local");
  await expect(row).toHaveValue("reader");
  const look = (select: Element) => {
    const style = getComputedStyle(select);
    return {
      height: Math.round(select.getBoundingClientRect().height),
      border: `${style.borderTopWidth} ${style.borderTopStyle} ${style.borderTopColor}`,
      radius: style.borderTopLeftRadius,
      background: style.backgroundColor,
      colour: style.color,
      font: `${style.fontSize} ${style.fontFamily}`,
      padding: style.paddingLeft,
    };
  };
  const person = await dialog.getByPlaceholder("Search people or email").evaluate((input) => {
    const style = getComputedStyle(input);
    return { height: Math.round(input.getBoundingClientRect().height), font: `${style.fontSize} ${style.fontFamily}` };
  });
  const form = await dialog.locator(".file-area-member-form select").evaluate(look);
  expect(await row.evaluate(look)).toEqual(form);
  expect(form).toMatchObject(person);
  await keepScreenshot(page, testInfo, "members-dialog-selects", {});
});
