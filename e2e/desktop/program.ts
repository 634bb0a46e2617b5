// Where the desktop program under test is, what it runs beside, and the
// page's steps that most desktop tests take through it.
import { execFileSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startDevServer, type RunningDevServer } from "./devserver";
import { startKeyring } from "./keyring";
import { Driver, type Session, waitBoundMs } from "./webdriver";

export const repoRoot = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");

// Its name on the session bus and its configuration folder's.
export const applicationId = "dev.korvane.desktop";

export function korvaneBinary(): string {
  const binary = process.env.KORVANE_BINARY ?? resolve(repoRoot, "build/native/korvane");
  if (!existsSync(binary)) throw new Error(`No program at ${binary}; build it or set KORVANE_BINARY.`);
  return binary;
}

export type FreshEnvironment = { env: NodeJS.ProcessEnv; home: string; config: string };

// An environment whose configuration, data (the page's local storage, the
// keyrings) and cache folders are fresh, all below `home`: nothing of an
// earlier run leaks in.
export function freshEnvironment(label: string): FreshEnvironment {
  const home = mkdtempSync(join(tmpdir(), `korvane-${label}-`));
  const config = join(home, "config");
  return {
    env: {
      ...process.env,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
    },
    home,
    config,
  };
}

// Where the program keeps its main window's size and place.
export function windowStateFile(fresh: FreshEnvironment): string {
  return join(fresh.config, applicationId, "window-state.json");
}

export type Geometry = { x: number; y: number; width: number; height: number };

// The program's main window on the display.
export function windowId(): string {
  return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Korvane"]).toString().trim().split("\n")[0]!;
}

export function geometry(): Geometry {
  const info = execFileSync("xwininfo", ["-id", windowId()]).toString();
  const read = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
  return {
    x: read("Absolute upper-left X"),
    y: read("Absolute upper-left Y"),
    width: read("Width"),
    height: read("Height"),
  };
}

export type Program = {
  driver: Driver;
  // Launches the program; stop() closes the latest session.
  launch(): Promise<Session>;
  stop(): Promise<void>;
};

// The driver that launches the program in `fresh`, working in `workDir` when given.
export async function startProgram(fresh: FreshEnvironment, workDir?: string): Promise<Program> {
  const driver = await Driver.start(fresh.env, workDir);
  let session: Session | undefined;
  return {
    driver,
    launch: async () => (session = await driver.session(korvaneBinary())),
    stop: async () => {
      await session?.close().catch(() => undefined);
      await driver.stop();
    },
  };
}

export type Desktop = Program & { server: RunningDevServer };

// The program with what a signed-in test runs beside it: an unlocked keychain
// (signing in stores the refresh token, which otherwise waits on a prompt) and
// the devserver.
export async function startDesktop(fresh: FreshEnvironment, workDir?: string): Promise<Desktop> {
  let keyring: ChildProcess | undefined;
  let server: RunningDevServer | undefined;
  const stopServices = () => {
    server?.stop();
    keyring?.kill("SIGTERM");
  };
  try {
    keyring = await startKeyring(fresh.env);
    server = await startDevServer();
    const program = await startProgram(fresh, workDir);
    return {
      ...program,
      server,
      stop: async () => {
        await program.stop();
        stopServices();
      },
    };
  } catch (error) {
    stopServices();
    throw error;
  }
}

// The element is there and takes input: not disabled, not under an inert layer.
export function usable(session: Session, css: string): Promise<boolean> {
  return session.execute<boolean>(
    "const el = document.querySelector(arguments[0]); return !!el && !el.closest('[inert]') && !el.disabled;",
    css,
  );
}

// Scrolls the first element matching `css` into its list's view and clicks it once it has held still there for
// one poll: a list that is laid out again as it grows (its rows measured, its bottom kept in view) can move the
// element between the driver's scroll and its click.
export async function clickWhenStill(session: Session, css: string): Promise<void> {
  let last = "";
  await session.waitFor(`${css} to hold still in view`, async () => {
    const place = await session.execute<string>(
      `const el = document.querySelector(arguments[0]);
       if (!el) return "";
       el.scrollIntoView({ block: "nearest" });
       const box = el.getBoundingClientRect();
       const list = el.closest(".message-list")?.getBoundingClientRect() ?? { top: 0, bottom: innerHeight };
       return box.height > 0 && box.top >= list.top && box.bottom <= list.bottom ? box.top + "," + box.left : "";`,
      css,
    );
    const still = place !== "" && place === last;
    last = place;
    return still;
  });
  await session.click(await session.find(css));
}

// Clicks the first element matching `css` whose text is `text`, once there is one.
export function clickText(session: Session, css: string, text: string): Promise<boolean> {
  return session.waitFor(`"${text}"`, () =>
    session.execute<boolean>(
      `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
       if (!el) return false;
       el.click();
       return true;`,
      css,
      text,
    ),
  );
}

// The page's compact window of the signed-out screens (web/shell/windowSizeMode.ts).
const signedOutWindow = { width: 620, height: 680 };

// Waits until an element of a signed-out screen takes input in the window of those screens. The window opens,
// and a sign-out leaves it, at the signed-in size, and the page shrinks it only after it has drawn the screen:
// a click aimed at the element before then lands where the element no longer is.
export async function waitOnSignedOutScreen(session: Session, css: string): Promise<void> {
  await session.waitFor(`${css} in the signed-out window`, () =>
    session.execute<boolean>(
      `const el = document.querySelector(arguments[0]);
       return !!el && !el.closest('[inert]') && !el.disabled && innerWidth <= arguments[1] && innerHeight <= arguments[2];`,
      css,
      signedOutWindow.width,
      signedOutWindow.height,
    ),
  );
}

// Clicks a button of a signed-out screen once it takes input in the window of those screens.
export async function clickOnSignedOutScreen(session: Session, css: string): Promise<void> {
  await waitOnSignedOutScreen(session, css);
  await session.click(await session.find(css));
}

export type StartScreen = "connect" | "sign-in";

// Through the page's connect and sign-in screens as the demo user, until the
// signed-in layout shows in its window; `reached` hears of each screen as it comes up.
export async function signIn(
  session: Session,
  serverUrl: string,
  reached: (screen: StartScreen) => Promise<void> = async () => undefined,
): Promise<void> {
  await session.waitFor("the connect form", () => usable(session, "form #korvane-url"));
  await reached("connect");
  await session.type(await session.find("#korvane-url"), serverUrl);
  await clickOnSignedOutScreen(session, "form button[type=submit]");
  await session.waitFor("the sign-in form", () => usable(session, "#login-email"));
  await reached("sign-in");
  await session.type(await session.find("#login-email"), "demo@korvane.local");
  await session.type(await session.find("#login-password"), "demo-password");
  await clickOnSignedOutScreen(session, "form button[type=submit]");
  await session.waitFor(
    "the signed-in layout",
    () => usable(session, "[aria-label='Korvane intelligence hub']"),
    2 * waitBoundMs,
  );
  // The layout is drawn before the window has grown to the signed-in minimum: what a click aims at until then
  // moves.
  await session.waitFor("the signed-in window size", () =>
    session.execute<boolean>("return window.innerWidth >= 900 && window.innerHeight >= 640;"),
  );
}

// From the signed-in layout to a file of the workspace in the file browser,
// opening each folder on the way.
export async function openWorkspaceFile(session: Session, ...path: string[]): Promise<void> {
  await session.waitFor("the files button", () => usable(session, "[aria-label='Show files']"));
  await session.click(await session.find("[aria-label='Show files']"));
  for (const name of ["Workspace", ...path]) await clickText(session, "nav[aria-label='File areas'] button", name);
}

// The first visible top-level window whose title matches, or null.
export function windowNamed(pattern: string): string | null {
  try {
    return (
      execFileSync("xdotool", ["search", "--onlyvisible", "--name", pattern]).toString().trim().split("\n")[0] || null
    );
  } catch {
    return null;
  }
}

// Answers GTK's save dialog with `name` and Return until `saved` holds. Keys
// that reach the dialog before its name field is ready are lost, so the name
// is typed again while the dialog stays open, paced so that a busy dialog is
// not typed into twice before it could act on the first Return.
export async function saveThroughDialog(
  session: Session,
  dialog: string,
  name: string,
  saved: () => boolean,
): Promise<void> {
  let typedAt = 0;
  await session.waitFor(
    "the saved file",
    async () => {
      if (windowNamed("^Save file$") === dialog && Date.now() - typedAt > 3_000) {
        typedAt = Date.now();
        // There is no window manager: the dialog is given the keyboard directly.
        execFileSync("xdotool", ["windowfocus", dialog]);
        execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
        execFileSync("xdotool", ["type", "--delay", "20", name]);
        execFileSync("xdotool", ["key", "Return"]);
        return false;
      }
      return saved() && windowNamed("^Save file$") === null;
    },
    2 * waitBoundMs,
  );
}
