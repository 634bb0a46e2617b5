// Big folders inside the real desktop program, driven through WebKitWebDriver against the devserver: a folder
// of 10,000 documents beside a floor of the same work at 100 documents, in alternated runs, with the same
// page-side code as the benchmark in Chromium (e2e/bench/files.bench.ts, e2e/bench/bigFolders.ts). Prints
// one JSON line per figure with the medians of both sizes and their ratio. In the file browser's tree
// ("tree"):
// - opening the folder in the tree, from the click on its row until its first file row is on screen (one
//   frame after it is in the document), and of that the time until its listing was answered;
// - scrolling the tree pane down the same distance at both sizes, one step a frame: the longest frame and
//   the 95th percentile of the frame intervals; then dragging through the whole pane as a scrollbar drag does;
// - a knowledge event that changes one file of the folder: the tree rows React reconciled from the event
//   until the tree holds the file's new size, and the time that took.
// In the reader's folder view beside the chat ("reader"), the folder opened from a wiki link of an answer:
// opening it and of that its listing answered, scrolling the reader's body as the tree's pane, and the rows
// React reconciled from a one-file change until the page has committed it.
// Unlike in Chromium:
// - WebDriver runs a script only once the page's own scripts have run, too late for React's developer tools
//   hook: the rows are counted by an accessor on the React root's `current`, which React sets to the
//   finished tree once a commit;
// - the program's native side makes the page's service calls, so the page has no resource timing of the
//   listing: the program talks to the devserver through a pass-through in this script, which notes when the
//   listing's last byte went out to the program (both clocks read since the epoch);
// - every run starts a program of its own in fresh folders with a keychain of its own, from freshly seeded
//   folders (a change stays in the devserver), and clicks once the page has settled (see settle()).
//   KORVANE_BINARY=<path> tsx e2e/desktop/files.bench.ts   (inside xvfb-run + dbus-run-session)
//   (KORVANE_BENCH_RUNS (3), KORVANE_BENCH_CASES=tree,reader)
import { createServer, request as httpRequest, Agent } from "node:http";
import { connect } from "node:net";
import { type ChildProcess } from "node:child_process";
import {
  bigSize,
  fastFrameFigures,
  fastScrollFrames,
  fileName,
  floorSize,
  folderName,
  frameFigures,
  openUntilShown,
  printReaderFigures,
  printTreeFigures,
  publishChange,
  rowCounterOnRoot,
  scriptWikiAnswer,
  scrollFrames,
  seedFolders,
  socketFrameWatch,
  treeEntrySize,
  type Figures,
  type OpenTarget,
  type ReaderFigures,
} from "../bench/bigFolders";
import { startDevServer } from "./devserver";
import { nameOwned, startKeyring, until } from "./keyring";
import { clickText, freshEnvironment, korvaneBinary, signIn, usable } from "./program";
import { Driver, type Session } from "./webdriver";

const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 3);
const cases = new Set((process.env.KORVANE_BENCH_CASES ?? "tree,reader").split(","));
const boundMs = 120_000;
const where = "desktop program: ";
if (!process.env.DISPLAY) throw new Error("files.bench: run on a display (xvfb-run) and a session bus");

type Relay = { url: string; answeredAt: (path: string, after: number) => number | undefined; close: () => void };

// Forwards every call and socket of the program to the devserver, noting when each answer's last byte went
// out. Answers the time of the first listing of the knowledge `path` that went out after `after`.
async function startRelay(serverUrl: string): Promise<Relay> {
  const target = new URL(serverUrl);
  const agent = new Agent({ keepAlive: true });
  const answered: { url: string; at: number }[] = [];
  const relay = createServer((request, response) => {
    const upstream = httpRequest(
      {
        host: target.hostname,
        port: target.port,
        method: request.method,
        path: request.url,
        headers: request.headers,
        agent,
      },
      (answer) => {
        response.writeHead(answer.statusCode ?? 502, answer.statusMessage, answer.rawHeaders);
        answer.pipe(response);
      },
    );
    upstream.on("error", () => response.destroy());
    response.on("finish", () =>
      answered.push({ url: request.url ?? "", at: performance.timeOrigin + performance.now() }),
    );
    request.pipe(upstream);
  });
  relay.on("upgrade", (request, socket, head) => {
    const upstream = connect(Number(target.port), target.hostname, () => {
      const lines = [`${request.method} ${request.url} HTTP/${request.httpVersion}`];
      for (let index = 0; index < request.rawHeaders.length; index += 2)
        lines.push(`${request.rawHeaders[index]}: ${request.rawHeaders[index + 1]}`);
      upstream.write(`${lines.join("\r\n")}\r\n\r\n`);
      upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    upstream.on("error", () => socket.destroy());
    socket.on("error", () => upstream.destroy());
  });
  await new Promise<void>((done) => relay.listen(0, "127.0.0.1", done));
  const address = relay.address();
  return {
    url: `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`,
    answeredAt: (path, after) =>
      answered.find(
        (entry) =>
          entry.at > after &&
          entry.url.startsWith("/v1/knowledge/tree?") &&
          new URL(entry.url, target).searchParams.get("path") === path,
      )?.at,
    close: () => {
      relay.closeAllConnections();
      relay.close();
      agent.destroy();
    },
  };
}

async function stopKeyring(keyring: ChildProcess): Promise<void> {
  if (keyring.exitCode === null) {
    const ended = new Promise((done) => keyring.once("exit", done));
    keyring.kill("SIGTERM");
    await ended;
  }
  await until("the keychain to leave the bus", async () => !(await nameOwned("org.freedesktop.secrets")));
}

// A program of its own in fresh folders and with a keychain of its own, signed in through the relay with the
// socket frame watch in place before the page's sockets and the row counter on its root.
async function launch<T>(relay: Relay, work: (session: Session) => Promise<T>): Promise<T> {
  const fresh = freshEnvironment("files-bench");
  const keyring = await startKeyring(fresh.env);
  try {
    const driver = await Driver.start(fresh.env);
    try {
      const session = await driver.session(korvaneBinary());
      await session.setScriptTimeout(boundMs);
      await session.waitFor("the bridge", () =>
        session.execute<boolean>("return typeof window.__KORVANE__ === 'object';"),
      );
      await session.execute(socketFrameWatch);
      await signIn(session, relay.url);
      await session.execute(rowCounterOnRoot);
      const result = await work(session);
      const failed = await session.execute<string | undefined>("return window.benchRows.failed;");
      if (failed) throw new Error(`the row counter failed: ${failed}`);
      await session.close().catch(() => undefined);
      return result;
    } finally {
      await driver.stop();
    }
  } finally {
    await stopKeyring(keyring);
  }
}

// Waits until the page has drawn a second of frames none longer than 100 ms: in the second after a view
// shows, a fresh program's page often spends one frame of up to a second on work of its own.
async function settle(session: Session): Promise<void> {
  const quiet = await session.executeAsync<boolean>(
    `const [bound, done] = arguments;
     const start = performance.now();
     let last = start;
     let quietSince = start;
     const tick = (now) => {
       if (now - last > 100) quietSince = now;
       last = now;
       if (now - quietSince >= 1000) done(true);
       else if (now - start > bound) done(false);
       else requestAnimationFrame(tick);
     };
     requestAnimationFrame(tick);`,
    boundMs - 10_000,
  );
  if (!quiet) throw new Error("the page did not settle");
}

// Opens the folder from `target` and answers the time until its first file row is shown and, of that, the
// time until the relay sent the program its listing.
async function openFolder(session: Session, relay: Relay, target: OpenTarget) {
  await settle(session);
  const opened = await session.run(openUntilShown, target);
  const answeredAt = relay.answeredAt(`workspace/${target.folder}`, opened.clickedAt);
  return { openMs: opened.shown, listingMs: answeredAt === undefined ? NaN : answeredAt - opened.clickedAt };
}

async function startCountingRows(session: Session): Promise<void> {
  await session.execute("const rows = window.benchRows; rows.count = 0; rows.commits = 0; rows.on = true;");
}

// Waits one frame more for a commit that follows the counted one at once and stops counting.
async function stopCountingRows(session: Session): Promise<number> {
  await session.executeAsync("const done = arguments[0]; requestAnimationFrame(() => done(true));");
  return session.execute<number>("const rows = window.benchRows; rows.on = false; return rows.count;");
}

// Resolves in the page, each frame, once `probe` (a function's text, run with `arg`) answers a number.
async function untilInPage(session: Session, what: string, probe: string, arg: unknown): Promise<number> {
  const end = await session.executeAsync<number | string>(
    `const [arg, bound, done] = arguments;
     const probe = ${probe};
     (async () => {
       const start = performance.now();
       for (;;) {
         const value = probe(arg);
         if (typeof value === "number") return value;
         if (performance.now() - start > bound) return "timed out";
         await new Promise(requestAnimationFrame);
       }
     })().then(done, (error) => done(String(error)));`,
    arg,
    boundMs - 10_000,
  );
  if (typeof end === "string") throw new Error(`waiting for ${what}: ${end}`);
  return end;
}

const changed = "# File 5, changed\n";

async function measureTree(serverUrl: string, relay: Relay, size: number): Promise<Figures> {
  await seedFolders(serverUrl);
  return launch(relay, async (session) => {
    await session.waitFor("the files button", () => usable(session, "[aria-label='Show files']"));
    await session.click(await session.find("[aria-label='Show files']"));
    await clickText(session, "nav[aria-label='File areas'] button", "Workspace");
    await session.waitFor("the folders' rows", () =>
      session.execute<boolean>(
        "return [...document.querySelectorAll('.file-area-tree button')].some((e) => e.textContent === arguments[0]);",
        folderName(floorSize),
      ),
    );
    const { openMs, listingMs } = await openFolder(session, relay, {
      link: ".file-area-tree button",
      linkText: folderName(size),
      rows: ".file-area-tree button",
      first: fileName(size, 1),
      folder: folderName(size),
    });

    const frames = await session.run(scrollFrames, ".file-browser-tree");
    const fast = fastFrameFigures(await session.run(fastScrollFrames, ".file-browser-tree"));
    await session.execute("document.querySelector('.file-browser-tree').scrollTop = 0;");

    // One file of the folder changes: a longer text, so its entry's size changes.
    const path = `workspace/${folderName(size)}/${fileName(size, 5)}`;
    await startCountingRows(session);
    const start = await session.execute<number>("return performance.now();");
    await publishChange(serverUrl, path, changed);
    const end = await untilInPage(
      session,
      "the tree to hold the changed file",
      `(wanted) => ((${treeEntrySize})(wanted.path) === wanted.size ? performance.now() : null)`,
      { path, size: Buffer.byteLength(changed) },
    );
    const eventRows = await stopCountingRows(session);
    return { openMs, listingMs, ...frameFigures(frames), ...fast, eventRows, eventMs: end - start };
  });
}

// The folder opened in the reader beside the chat, from a wiki link in an answer that names it.
async function measureReader(serverUrl: string, relay: Relay, size: number): Promise<ReaderFigures> {
  const folder = `workspace/${folderName(size)}`;
  await seedFolders(serverUrl);
  await scriptWikiAnswer(serverUrl, folder);
  return launch(relay, async (session) => {
    await session.waitFor("the composer", () => usable(session, "[aria-label='Ask Korvane']"));
    await session.type(await session.find("[aria-label='Ask Korvane']"), "Where are the files?\uE007");
    await session.waitFor(
      "the answer's wiki link",
      () => session.execute<boolean>("return !!document.querySelector('.chat-message--assistant .wiki-link');"),
      boundMs,
    );
    const { openMs, listingMs } = await openFolder(session, relay, {
      link: ".chat-message--assistant .wiki-link",
      linkText: folder,
      rows: ".folder-explorer button",
      first: fileName(size, 1),
      folder: folderName(size),
    });

    const frames = await session.run(scrollFrames, ".document-reader-body");

    // One file of the folder changes; the view lists it by name only, so nothing it shows changes.
    const path = `${folder}/${fileName(size, 5)}`;
    await session.execute("window.benchRows.watch = arguments[0];", path);
    await startCountingRows(session);
    await publishChange(serverUrl, path, changed);
    // The first commit after the event reached the page is the one it caused.
    await untilInPage(
      session,
      "the commit after the event",
      `() => {
        const rows = window.benchRows;
        return rows.arrivedAt !== undefined && rows.lastCommitAt !== undefined && rows.lastCommitAt > rows.arrivedAt
          ? rows.lastCommitAt
          : null;
      }`,
      null,
    );
    const eventRows = await stopCountingRows(session);
    return { openMs, listingMs, ...frameFigures(frames), eventRows };
  });
}

// Each run signs in to a keychain of its own: one already on the bus would keep the sign-ins between runs.
if (await nameOwned("org.freedesktop.secrets"))
  throw new Error("files.bench: run on a session bus of its own (dbus-run-session); a keychain already owns it");
const server = await startDevServer();
const relay = await startRelay(server.url);
try {
  const results: Record<number, Figures[]> = { [floorSize]: [], [bigSize]: [] };
  const readerResults: Record<number, ReaderFigures[]> = { [floorSize]: [], [bigSize]: [] };
  for (let run = 0; run < runs; run++) {
    for (const size of [floorSize, bigSize]) {
      if (cases.has("tree")) results[size]!.push(await measureTree(server.url, relay, size));
      if (cases.has("reader")) readerResults[size]!.push(await measureReader(server.url, relay, size));
    }
  }
  printTreeFigures(results, where);
  printReaderFigures(readerResults, where);
} finally {
  relay.close();
  server.stop();
}
