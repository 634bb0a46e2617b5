// One user's road through the real program under Xvfb, against the devserver,
// with a real keychain daemon and a sound server of its own: fresh folders,
// connect, sign in, a message with an attachment through a dropped chat
// socket, its source in the reader, a live document edited here and by another
// member, the source printed to PDF and saved as a file, a speech model
// downloaded from a loopback hub and a tone dictated into the composer, a
// project that the conversation moves into, place the window, sign out, and a
// restart that comes back at the sign-in screen with the window where it was
// left. Each step leaves a screenshot in
// KORVANE_SCREENSHOTS (default build/native/screenshots/journey).
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/journey.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { execFileSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { startDevServer, type RunningDevServer } from "./devserver";
import { nameOwned, startKeyring, until } from "./keyring";
import { startModelHub, type RunningModelHub } from "./modelHub";
import {
  applicationId,
  clickWhenStill,
  freshEnvironment,
  geometry,
  korvaneBinary,
  repoRoot,
  saveThroughDialog,
  signIn,
  usable,
  windowId,
  windowNamed,
  windowStateFile,
  type Geometry,
} from "./program";
import { signInAs } from "../otherMember";
import { startPulse, writeTone, type RunningPulse } from "./pulse";
import { Driver, type Session, waitBoundMs } from "./webdriver";

const screenshots = process.env.KORVANE_SCREENSHOTS ?? resolve(repoRoot, "build/native/screenshots/journey");
// The speech model that answers to sound energy, generated beside the program.
const speechModel = () =>
  process.env.KORVANE_TEST_MODELS
    ? join(process.env.KORVANE_TEST_MODELS, "parakeet-journey")
    : join(dirname(korvaneBinary()), "test-models", "parakeet-journey");
const dashboardPath = "workspace/dashboards/sales-dashboard.html";

function pdfText(file: string): string {
  return execFileSync("pdftotext", [file, "-"]).toString();
}

function panelOpen(id: string): boolean {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Print$"])
      .toString()
      .split("\n")
      .includes(id);
  } catch {
    return false;
  }
}

describe("the whole road in the desktop program", () => {
  let keyring: ChildProcess | undefined;
  let pulse: RunningPulse | undefined;
  let hub: RunningModelHub | undefined;
  let server: RunningDevServer;
  let driver: Driver;
  let stateFile: string;
  // The program's working folder, where the file printer writes.
  let workDir: string;
  let open: Session | undefined;
  let shot = 0;

  const savedState = (): Geometry | null =>
    existsSync(stateFile) ? (JSON.parse(readFileSync(stateFile, "utf8")) as Geometry) : null;

  async function keep(session: Session, name: string): Promise<void> {
    shot += 1;
    writeFileSync(join(screenshots, `${String(shot).padStart(2, "0")}-${name}.png`), await session.screenshot());
  }

  // The whole display, for windows the page's screenshot does not show.
  function keepScreen(name: string): void {
    shot += 1;
    execFileSync("import", ["-window", "root", join(screenshots, `${String(shot).padStart(2, "0")}-${name}.png`)]);
  }

  async function launch(): Promise<Session> {
    const session = await driver.session(korvaneBinary());
    open = session;
    await session.waitFor("the page", () => session.execute<boolean>("return !!document.querySelector('main');"));
    return session;
  }

  async function quit(session: Session): Promise<void> {
    await session.close();
    open = undefined;
    await until("the program to quit", async () => !(await nameOwned(applicationId)));
  }

  const control = (path: string, body?: unknown) =>
    fetch(`${server.url}/__control/${path}`, {
      method: body === undefined ? "GET" : "POST",
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });

  // Opens a sidebar group of conversations unless it is open.
  async function expandGroup(session: Session, name: string): Promise<void> {
    const toggle = `section.conversation-group[aria-label='${name}'] .conversation-group-toggle`;
    await session.waitFor(`the ${name} group`, () => usable(session, toggle));
    if (
      (await session.execute<string>(
        `return document.querySelector(arguments[0]).getAttribute("aria-expanded");`,
        toggle,
      )) !== "true"
    )
      await session.click(await session.find(toggle));
  }

  async function openSource(session: Session): Promise<void> {
    await session.execute(`document.querySelector(".chat-message--assistant .sources-list").open = true;`);
    await clickWhenStill(session, ".chat-message--assistant .sources-list li button");
    await session.waitFor("the source in the reader", () =>
      session.execute<boolean>(
        `const title = document.querySelector("aside[aria-label='Document reader'] .document-reader-title");
         return !!title && title.textContent.trim() === "Welcome";`,
      ),
    );
  }

  before(async () => {
    // Only this run's steps: an earlier run may have gone further.
    rmSync(screenshots, { recursive: true, force: true });
    mkdirSync(screenshots, { recursive: true });
    const fresh = freshEnvironment("journey");
    stateFile = windowStateFile(fresh);
    keyring = await startKeyring(fresh.env);
    server = await startDevServer();
    workDir = dirname(fresh.config);
    pulse = await startPulse(join(workDir, "pulse"));
    hub = await startModelHub(speechModel());
    driver = await Driver.start(
      {
        ...fresh.env,
        ...pulse.env,
        KORVANE_SPEECH_HUB_ORIGIN: hub.origin,
        // GTK's own file chooser, not a desktop portal's.
        GTK_USE_PORTAL: "0",
      },
      workDir,
    );
  });

  afterEach(async () => {
    // A native dialog left open by a failed step can hold the session's close;
    // the driver's stop ends the program then.
    await Promise.race([open?.close().catch(() => undefined), new Promise((done) => setTimeout(done, 15_000))]);
    open = undefined;
  });

  after(async () => {
    // The programs the driver launched; a failed step can leave one that the
    // driver does not end.
    let launched: string[] = [];
    try {
      if (driver?.pid)
        launched = execFileSync("ps", ["-o", "pid=", "--ppid", String(driver.pid)])
          .toString()
          .split(/\s+/)
          .filter(Boolean);
    } catch {
      // ps finds none.
    }
    await Promise.race([driver?.stop(), new Promise((done) => setTimeout(done, 15_000))]);
    for (const pid of launched) {
      try {
        process.kill(Number(pid), "SIGKILL");
      } catch {
        // Already gone.
      }
    }
    await hub?.stop();
    pulse?.stop();
    server?.stop();
    keyring?.kill("SIGTERM");
  });

  test("connect, sign in, chat, a live document, print and save a source, dictate, file the chat, sign out, restart", async () => {
    let session = await launch();

    // Fresh folders: the program asks for its server first, then for the login.
    await signIn(session, server.url, (screen) => keep(session, screen));
    await keep(session, "signed-in");

    // A message with an attachment; the chat socket drops mid-answer and the
    // answer still arrives whole, once and in order.
    const answer = "Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu.";
    await control("chat-script", { answer });
    await control("stream-faults", { stream: "chat", action: "drop", match: { event_type: "answer_delta" } });
    await session.waitFor("the composer", () => usable(session, "[data-testid='composer-file-input']"));
    await session.execute(
      `const input = document.querySelector("[data-testid='composer-file-input']");
       const files = new DataTransfer();
       files.items.add(new File(["# Plan\\n"], "plan.md"));
       input.files = files.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));`,
    );
    // A chip is queued before it uploads, and the message waits for both: Enter while either lasts sends nothing.
    await session.waitFor("the uploaded attachment", () =>
      session.execute<boolean>(
        `return [...document.querySelectorAll(".attachment-chip--ready")].some((chip) => chip.textContent.includes("plan.md"));`,
      ),
    );
    const question = "What is on the roadmap?";
    await session.type(await session.find("[aria-label='Ask Korvane']"), question);
    await session.waitFor(
      "the question, ready to send",
      async () =>
        (await session.execute<string>(`return document.querySelector("[aria-label='Ask Korvane']").value;`)) ===
          question && (await usable(session, "[aria-label='Send message']")),
    );
    await session.type(await session.find("[aria-label='Ask Korvane']"), "\uE007");
    await session.waitFor(
      "the whole answer",
      () =>
        session.execute<boolean>(
          `const answers = document.querySelectorAll(".chat-message--assistant");
           return answers.length === 1 && !document.querySelector("[aria-label='Stop generation']")
             && answers[0].textContent.includes(arguments[0]);`,
          answer,
        ),
      2 * waitBoundMs,
    );
    const shown = await session.execute<string>(
      `return document.querySelector(".chat-message--assistant").textContent;`,
    );
    assert.equal(shown.split("Alpha").length, 2, shown);
    assert.ok(
      await session.execute<boolean>(
        `return [...document.querySelectorAll(".chat-message--user")].some((m) => m.textContent.includes("What is on the roadmap?") && m.textContent.includes("plan.md"));`,
      ),
    );
    // A used-up fault leaves the list: the socket was dropped.
    assert.deepEqual(await (await control("stream-faults")).json(), []);
    await keep(session, "answer");

    // The answer's source opens in the reader.
    await openSource(session);
    await keep(session, "reader");

    // A live document: the user's edit is saved to the server, and another
    // member's edit, made through the server's API, arrives while it is open.
    const other = await signInAs(server.url, "owner@korvane.local", "owner-password");
    await session.click(await session.find("[aria-label='Open Sales dashboard']"));
    await session.waitFor("the live document", () => usable(session, "iframe.document-reader-html-frame"));
    await keep(session, "live-document");
    await session.switchToFrame(await session.find("iframe.document-reader-html-frame"));
    await session.waitFor("the owner field", () => usable(session, "[data-sync-root] #owner"));
    await session.click(await session.find("#owner"));
    await session.type(await session.find("#owner"), "Dana");
    // Leaving the field saves at once.
    await session.execute(`document.getElementById("owner").blur();`);
    await session.switchToFrame(null);
    const saved = await session.waitFor("the saved edit on the server", async () => {
      const stored = await other.document(dashboardPath);
      return stored.content.includes('id="owner" value="Dana"') ? stored : null;
    });
    await session.waitFor("the saved status", () =>
      session.execute<boolean>(
        `return document.querySelector(".live-html-toolbar [role='status']")?.textContent.startsWith("Saved") ?? false;`,
      ),
    );
    await keep(session, "live-document-saved");
    await other.updateDocument(
      dashboardPath,
      saved.content.replace("Next step: review the West region.", "Next step: call the West team on Friday."),
      saved.revision,
    );
    await session.switchToFrame(await session.find("iframe.document-reader-html-frame"));
    await session.waitFor("the other member's edit", () =>
      session.execute<boolean>(
        `return document.getElementById("next-step")?.textContent === "Next step: call the West team on Friday."
           && document.getElementById("owner")?.value === "Dana";`,
      ),
    );
    await session.switchToFrame(null);
    await keep(session, "live-document-remote-edit");
    // Back in the chat, the answer's source is opened again for printing.
    await session.click(await session.find("[aria-label='Close pinned application']"));
    await session.waitFor("the answer", () => usable(session, ".chat-message--assistant .sources-list"));
    await openSource(session);

    // Printed through the program's print panel: the file printer, then Print.
    // The panel has no window manager around it, so its rows are reached by
    // their place in the panel.
    await session.waitFor("the reader's print button", () => usable(session, "[aria-label='Print page']"));
    await session.click(await session.find("[aria-label='Print page']"));
    const panel = await session.waitFor(
      "the print panel",
      async () =>
        execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Print$"]).toString().trim().split("\n")[0] ||
        null,
    );
    const panelGeometry = execFileSync("xdotool", ["getwindowgeometry", "--shell", panel]).toString();
    const panelAt = (key: string) => Number(new RegExp(`${key}=(-?\\d+)`).exec(panelGeometry)?.[1]);
    const clickPanel = (dx: number, dy: number) =>
      execFileSync("xdotool", ["mousemove", String(panelAt("X") + dx), String(panelAt("Y") + dy), "click", "1"]);
    keepScreen("print-panel");
    // The file printer's row shows up once the panel has listed its printers;
    // Print stays grey until the row is chosen, so both are clicked until the
    // panel closes.
    const pdf = join(workDir, "output.pdf");
    await session.waitFor(
      "the printed PDF",
      async () => {
        if (panelOpen(panel)) {
          clickPanel(90, 86);
          clickPanel(579, 486);
          return false;
        }
        return existsSync(pdf) && pdfText(pdf).includes("Welcome to Korvane");
      },
      2 * waitBoundMs,
    );
    assert.match(pdfText(pdf), /Korvane keeps your team's knowledge in one place/);

    // Saved as a file through the program's save dialog: the name field takes
    // a whole path, and Return saves.
    // The dialog opens in the program's working folder; a bare name, unlike a
    // path, starts no location completion that could take the Return key.
    const copy = join(workDir, "Welcome copy.md");
    await session.waitFor("the reader's download button", () => usable(session, "[aria-label='Download file']"));
    await session.click(await session.find("[aria-label='Download file']"));
    const dialog = await session.waitFor("the save dialog", async () => windowNamed("^Save file$"));
    keepScreen("save-dialog");
    await saveThroughDialog(session, dialog, "Welcome copy.md", () => existsSync(copy));
    assert.equal(readFileSync(copy, "utf8"), (await other.document("workspace/Welcome.md")).content);

    // Dictation: the Set-up button opens the Dictation tab, the model comes from
    // the loopback hub, and a tone played into the null sink becomes the
    // model's sentence in the composer.
    await session.click(await session.find("[aria-label='Set up dictation']"));
    await session.waitFor("the Dictation tab", () => usable(session, "[role='tabpanel'][aria-label='Dictation']"));
    await session.waitFor("the model list", () => usable(session, "[aria-label='Download Parakeet TDT v2']"));
    await keep(session, "dictation-settings");
    await session.click(await session.find("[aria-label='Download Parakeet TDT v2']"));
    await session.waitFor(
      "the downloaded model, selected",
      () => usable(session, "[aria-label='Parakeet TDT v2 selected']"),
      2 * waitBoundMs,
    );
    assert.equal(hub!.served.length, 4);
    await keep(session, "dictation-model-ready");
    await session.click(await session.find("[aria-label='Close settings']"));
    await session.waitFor("the dictation button", () => usable(session, "[aria-label='Start dictation']"));
    const tone = join(workDir, "tone.wav");
    writeTone(tone, 1.5);
    await session.click(await session.find("[aria-label='Start dictation']"));
    await session.waitFor("the recording", () => usable(session, "[aria-label='Stop recording']"));
    await until("the microphone stream", () => pulse!.recording());
    await pulse!.play(tone);
    await session.click(await session.find("[aria-label='Stop recording']"));
    await session.waitFor(
      "the dictated text",
      () =>
        session.execute<boolean>(
          `return document.querySelector("[aria-label='Ask Korvane']").value.includes("Dictated through the null sink.");`,
        ),
      2 * waitBoundMs,
    );
    await keep(session, "dictated");

    // A new project, and the conversation moved into it from its menu.
    await session.click(await session.find("[aria-label='New project']"));
    await session.waitFor("the project name field", () => usable(session, "[aria-label='New project name']"));
    await session.type(await session.find("[aria-label='New project name']"), "Launch\uE007");
    await session.waitFor("the new project", () => usable(session, "section.conversation-group[aria-label='Launch']"));
    await expandGroup(session, "Conversations");
    await session.waitFor("the conversation's row", () =>
      usable(session, "[aria-label='Options for What is on the roadmap?']"),
    );
    await session.click(await session.find("[aria-label='Options for What is on the roadmap?']"));
    await session.waitFor("the conversation menu", () => usable(session, "[role='menu']"));
    await session.execute(
      `[...document.querySelectorAll("[role='menu'] [role='menuitem']")].find((item) => item.textContent === "Launch").click();`,
    );
    await expandGroup(session, "Launch");
    await session.waitFor("the conversation in the project", () =>
      session.execute<boolean>(
        `const group = document.querySelector("section.conversation-group[aria-label='Launch']");
         return !!group && group.textContent.includes("What is on the roadmap?");`,
      ),
    );
    await keep(session, "project");

    // The user places the window; the program keeps the place.
    const placed: Geometry = { x: 160, y: 70, width: 1180, height: 800 };
    execFileSync("xdotool", ["windowmove", windowId(), String(placed.x), String(placed.y)]);
    execFileSync("xdotool", ["windowsize", windowId(), String(placed.width), String(placed.height)]);
    await session.waitFor("the placed window to be saved", async () => {
      const state = savedState();
      return (
        state?.x === placed.x && state.y === placed.y && state.width === placed.width && state.height === placed.height
      );
    });

    // Sign out through the account menu.
    await session.click(await session.find(".profile-trigger"));
    await session.waitFor("the account menu", () => usable(session, "[role='menu']"));
    await session.click(await session.find(".profile-menu .profile-menu-item:last-child"));
    await session.waitFor("the log-out confirmation", () =>
      usable(session, ".logout-confirm-actions .auth-button.submit"),
    );
    await keep(session, "log-out-confirm");
    await session.click(await session.find(".logout-confirm-actions .auth-button.submit"));
    await session.waitFor("the signed-out screen", () => usable(session, "#korvane-url"));
    const logouts = (await (
      await fetch(`${server.url}/__control/requests?method=POST&pathPrefix=/v1/auth/logout`)
    ).json()) as unknown[];
    assert.equal(logouts.length, 1);
    await keep(session, "signed-out");
    const left = geometry();
    await quit(session);

    // The restart: the server is remembered, the login is not.
    session = await launch();
    await session.waitFor("the sign-in screen", () => usable(session, "#login-email"), 2 * waitBoundMs);
    assert.equal(await usable(session, "[aria-label='Korvane intelligence hub']"), false);
    await session.waitFor("the window where it was left", async () => {
      const now = geometry();
      return now.x === left.x && now.y === left.y && now.width === left.width && now.height === left.height;
    });
    await keep(session, "restarted");
    await quit(session);
  });
});
