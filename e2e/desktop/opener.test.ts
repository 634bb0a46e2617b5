// A wiki link to a web address in a workspace document, clicked in the real
// program: it reaches the system's opener, here a stand-in browser that the
// desktop's default-application settings name for http and https.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/opener.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { freshEnvironment, openWorkspaceFile, signIn, startDesktop, usable, type Desktop } from "./program";

const address = "https://example.test/korvane-source?from=wiki";

// The stand-in browser: a desktop entry that appends each address it is given to `log`.
function installBrowser(dataHome: string, configHome: string, log: string): void {
  mkdirSync(join(dataHome, "applications"), { recursive: true });
  writeFileSync(
    join(dataHome, "applications", "korvane-test-browser.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Test browser",
      `Exec=/bin/sh -c 'echo "$1" >> ${log}' sh %u`,
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;",
      "",
    ].join("\n"),
  );
  mkdirSync(configHome, { recursive: true });
  writeFileSync(
    join(configHome, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=korvane-test-browser.desktop\nx-scheme-handler/https=korvane-test-browser.desktop\n",
  );
}

// Writes `content` over a workspace document through the server's API.
async function replaceDocument(server: string, path: string, content: string): Promise<void> {
  const login = await fetch(`${server}/v1/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email: "demo@korvane.local", password: "demo-password" }),
  });
  const { access_token: token } = (await login.json()) as { access_token: string };
  const headers = { authorization: `Bearer ${token}`, "content-type": "application/json" };
  const document = await fetch(`${server}/v1/knowledge/documents/${path}`, { headers });
  const { revision } = (await document.json()) as { revision: string };
  const updated = await fetch(`${server}/v1/knowledge/documents/${path}/update`, {
    method: "PUT",
    headers,
    body: JSON.stringify({ content, revision }),
  });
  assert.equal(updated.status, 200, await updated.text());
}

describe("a web address in the desktop", () => {
  let desktop: Desktop;
  let log: string;

  before(async () => {
    const fresh = freshEnvironment("opener");
    log = join(fresh.home, "opened.txt");
    installBrowser(fresh.env.XDG_DATA_HOME!, fresh.config, log);
    desktop = await startDesktop(fresh);
    await replaceDocument(desktop.server.url, "workspace/Welcome.md", `# Links\n\nRead [[${address}]] first.\n`);
  });

  after(async () => {
    await desktop?.stop();
  });

  test("a wiki link's web address reaches the system opener", async () => {
    const s = await desktop.launch();
    await signIn(s, desktop.server.url);
    await openWorkspaceFile(s, "Welcome.md");
    const link = `button.wiki-link[title="${address}"]`;
    await s.waitFor("the wiki link", () => usable(s, link), 30_000);
    await s.click(await s.find(link));
    const opened = await s.waitFor("the opened address", async () =>
      existsSync(log) ? readFileSync(log, "utf8").trim() : undefined,
    );
    assert.equal(opened, address);
    assert.equal(await s.execute("return document.querySelector('[role=alert]')?.textContent ?? null;"), null);
  });
});
