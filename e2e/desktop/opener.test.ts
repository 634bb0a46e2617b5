// Links of a chat answer, clicked in the real program: they reach the system's
// opener, here a stand-in browser and mail program that the desktop's
// default-application settings name for https and mailto.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/opener.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { clickWhenStill, freshEnvironment, signIn, startDesktop, usable, type Desktop } from "./program";
import type { Session } from "./webdriver";

// The devserver's unscripted answer cites a web search result behind a redirect link to this address.
const address = "https://example.org/roadmap";

// The stand-in browser and mail program: a desktop entry that appends each address it is given to `log`.
function installBrowser(dataHome: string, configHome: string, log: string): void {
  mkdirSync(join(dataHome, "applications"), { recursive: true });
  writeFileSync(
    join(dataHome, "applications", "korvane-test-browser.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Test browser",
      `Exec=/bin/sh -c 'echo "$1" >> ${log}' sh %u`,
      "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;",
      "",
    ].join("\n"),
  );
  // No program takes http: the machine's own browser is hidden, so that such a link fails to open.
  writeFileSync(
    join(dataHome, "applications", "chromium.desktop"),
    ["[Desktop Entry]", "Type=Application", "Name=Chromium", "Hidden=true", ""].join("\n"),
  );
  mkdirSync(configHome, { recursive: true });
  writeFileSync(
    join(configHome, "mimeapps.list"),
    [
      "[Default Applications]",
      ...["https", "mailto"].map((scheme) => `x-scheme-handler/${scheme}=korvane-test-browser.desktop`),
      "",
    ].join("\n"),
  );
}

// The addresses the stand-in programs were given, in order.
function openedAddresses(log: string): string[] {
  return existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : [];
}

describe("an answer's links in the desktop", () => {
  let desktop: Desktop;
  let session: Session;
  let log: string;

  before(async () => {
    const fresh = freshEnvironment("opener");
    log = join(fresh.home, "opened.txt");
    installBrowser(fresh.env.XDG_DATA_HOME!, fresh.config, log);
    desktop = await startDesktop(fresh);
  });

  after(async () => {
    await desktop?.stop();
  });

  test("a chat answer's web source reaches the system opener", async () => {
    const s = (session = await desktop.launch());
    await signIn(s, desktop.server.url);
    await s.waitFor("the composer", () => usable(s, "[aria-label='Ask Korvane']"));
    await s.type(await s.find("[aria-label='Ask Korvane']"), "Where is the public roadmap?\uE007");
    const source = ".chat-message--assistant .sources-list li a";
    await s.waitFor("the answer's sources", () =>
      s.execute<boolean>(
        `return !document.querySelector("[aria-label='Stop generation']") && !!document.querySelector(arguments[0]);`,
        source,
      ),
    );
    await s.execute(`document.querySelector(".chat-message--assistant .sources-list").open = true;`);
    await clickWhenStill(s, source);
    const opened = await s
      .waitFor("the opened address", async () =>
        existsSync(log) ? readFileSync(log, "utf8").trim() || undefined : undefined,
      )
      .catch(async (error: Error) => {
        // What the click did instead: a reader it opened, or an error the page shows.
        const shown = await s.execute<string>(
          `return [...document.querySelectorAll("[role=alert], .document-reader-title")].map((e) => e.textContent.trim()).join(" | ");`,
        );
        throw new Error(`${error.message}; the page shows: ${shown || "nothing"}`);
      });
    assert.equal(opened, address);
    assert.equal(await s.execute("return document.querySelector('[role=alert]')?.textContent ?? null;"), null);
  });

  test("an answer's mail link reaches the mail program, and a web link goes without its credentials", async () => {
    // The signed-in page the test before left, with its answer's source opened.
    const s = session;
    const before = openedAddresses(log).length;
    const steps = [
      {
        event_type: "answer_delta",
        payload: {
          delta: "[Write to us](mailto:team@korvane.example) or [see the plan](https://ann:s3cret@example.org/plan).",
        },
      },
    ];
    const scripted = await fetch(`${desktop.server.url}/__control/chat-script`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ steps }),
    });
    assert.equal(scripted.status, 201);
    await s.type(await s.find("[aria-label='Ask Korvane']"), "How do I reach you?\uE007");
    const mail = ".chat-message--assistant .message-content a[href^='mailto:']";
    const web = ".chat-message--assistant .message-content a[href*='example.org/plan']";
    await s.waitFor("the scripted answer", () =>
      s.execute<boolean>(
        `return !document.querySelector("[aria-label='Stop generation']") && !!document.querySelector(arguments[0]);`,
        web,
      ),
    );
    await clickWhenStill(s, mail);
    await s.waitFor("the mail program", async () => openedAddresses(log).length > before);
    await clickWhenStill(s, web);
    await s.waitFor("the browser", async () => openedAddresses(log).length > before + 1);
    assert.deepEqual(openedAddresses(log).slice(before), ["mailto:team@korvane.example", "https://example.org/plan"]);
    assert.equal(await s.execute("return document.querySelector('[role=alert]')?.textContent ?? null;"), null);
  });

  test("a link that no program on the system opens is reported, not dropped", async () => {
    // The signed-in page the test before left.
    const s = session;
    // The opener allows tel: links; this desktop names no program for them.
    const link = "tel:+15550100";
    await s.execute(
      `const a = document.createElement("a"); a.id = "unopened-link"; a.href = arguments[0]; a.textContent = "call";
       a.style.cssText = "position:fixed;left:40px;top:40px;z-index:99999;padding:8px;background:white";
       document.body.append(a);`,
      link,
    );
    await clickWhenStill(s, "#unopened-link");
    const shown = await s.waitFor("the page's error", () =>
      s.execute<string | null>("return document.querySelector('[role=alert]')?.textContent ?? null;"),
    );
    assert.match(shown, new RegExp(`The system could not open ${link.replace("+", "\\+")}`));
  });

  test("a link no program opens is named as it was handed on, without its user name and password", async () => {
    const s = session;
    await s.execute(
      `const a = document.createElement("a"); a.id = "unopened-web-link"; a.href = arguments[0]; a.textContent = "web";
       a.style.cssText = "position:fixed;left:40px;top:90px;z-index:99999;padding:8px;background:white";
       document.body.append(a);`,
      "http://ann:s3cret@example.org/unopened",
    );
    await clickWhenStill(s, "#unopened-web-link");
    const shown = await s.waitFor("the page's error", () =>
      s.execute<string | null>(
        "const alert = document.querySelector('[role=alert]'); return alert?.textContent?.includes('unopened') ? alert.textContent : null;",
      ),
    );
    assert.match(shown, /The system could not open http:\/\/example\.org\/unopened/);
    assert.doesNotMatch(shown, /ann|s3cret/);
  });
});
