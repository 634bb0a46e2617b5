// The bridge's security rules in the real program under Xvfb: only the top
// frame, with this launch's nonce, is answered; frames of other origins,
// pop-ups and navigation away get nothing.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/bridge.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { after, before, describe, test } from "node:test";
import { memoryMiB, programProcesses } from "./processes";
import { freshEnvironment, korvaneBinary } from "./program";
import { Driver, type Session, waitBoundMs } from "./webdriver";

// A size the page itself never asks for: seeing it means a refused call ran.
const forbiddenSize = { width: 1111, height: 777 };
const refused = { ok: false, error: "Command call refused." };

let driver: Driver;
let session: Session;

async function innerSize(): Promise<[number, number]> {
  return session.execute<[number, number]>("return [window.innerWidth, window.innerHeight];");
}

async function assertNotResizedByRefusedCalls(): Promise<void> {
  // Resizes land asynchronously; give one the time it would take.
  await new Promise((r) => setTimeout(r, 700));
  assert.notDeepEqual(await innerSize(), [forbiddenSize.width, forbiddenSize.height]);
}

// A script for a child frame: what it can reach of the bridge, and what a direct call answers.
function frameProbe(id: string): string {
  return `(async () => {
    const size = ${JSON.stringify(forbiddenSize)};
    const out = { bridge: typeof window.__KORVANE__ };
    try { parent.__KORVANE__.invoke("plugin:window|set_size", size); out.parent = "reachable"; }
    catch (e) { out.parent = "blocked"; }
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvane;
    out.handler = typeof handler;
    if (handler) {
      for (const nonce of [undefined, "", "0"]) {
        try { out.reply = JSON.parse(await handler.postMessage({ cmd: "plugin:window|set_size", args: size, nonce })); }
        catch (e) { out.reply = "threw " + e; }
      }
    }
    parent.postMessage({ probe: ${JSON.stringify(id)}, out }, "*");
  })();`;
}

type FrameReport = { bridge: string; parent: string; handler: string; reply?: unknown };

// Adds a frame to the page and waits for its probe's report.
async function probeFrame(id: string, attributes: Record<string, string>): Promise<FrameReport> {
  await session.setScriptTimeout(waitBoundMs);
  return session.executeAsync<FrameReport>(
    `const [id, attributes, done] = arguments;
     window.addEventListener("message", function listen(event) {
       if (event.data && event.data.probe === id) { window.removeEventListener("message", listen); done(event.data.out); }
     });
     const frame = document.createElement("iframe");
     for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
     document.body.appendChild(frame);`,
    id,
    attributes,
  );
}

describe("the desktop bridge", () => {
  let outside: Server;
  let outsideUrl = "";
  let outsideRequests = 0;

  before(async () => {
    outside = createServer((_, res) => {
      outsideRequests++;
      res.end("<p>outside</p>");
    });
    await new Promise<void>((done) => outside.listen(0, "127.0.0.1", done));
    const address = outside.address();
    outsideUrl = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}/`;

    driver = await Driver.start(freshEnvironment("bridge").env);
    session = await driver.session(korvaneBinary());
    await session.waitFor("the bridge", () =>
      session.execute<boolean>("return typeof window.__KORVANE__ === 'object';"),
    );
  });

  after(async () => {
    await session?.close().catch(() => undefined);
    await driver?.stop();
    outside?.close();
  });

  test("answers the top frame through the bridge global, small and large calls alike", async () => {
    await session.setScriptTimeout(waitBoundMs);
    const answers = await session.executeAsync(
      `const done = arguments[0];
       const call = (args) => window.__KORVANE__.invoke("korvane_set_main_window_state_persistence", args)
         .then((value) => ({ value }), (error) => ({ error }));
       const large = "x".repeat(300000);
       // Longer in UTF-8 than its length in characters, and more than one part:
       // the text outgrows the room the page's estimate reserved for it.
       const wide = "\u00e9".repeat(4500000);
       Promise.all([
         call({ enabled: true }),
         call({ enabled: true, padding: large }),
         call({ enabled: true, padding: wide }),
         call({ enabled: large }),
         window.__KORVANE__.invoke("korvane_unknown_name").catch((error) => ({ error })),
       ]).then(done);`,
    );
    const invalid = (value: string) =>
      "invalid args `enabled` for command `korvane_set_main_window_state_persistence`: invalid type: string " +
      `"${value}", expected a boolean`;
    assert.deepEqual(answers, [
      { value: null },
      { value: null },
      { value: null },
      { error: invalid("x".repeat(300000)) },
      { error: "Command korvane_unknown_name not found" },
    ]);
  });

  test("sends file contents, as a byte array or a list of numbers, small and large, byte for byte", async () => {
    // A server that keeps each upload's body: the file's bytes must be in it unchanged.
    const bodies: Buffer[] = [];
    const uploads = createServer((req, res) => {
      const chunks: Buffer[] = [];
      req.on("data", (chunk: Buffer) => chunks.push(chunk));
      req.on("end", () => {
        bodies.push(Buffer.concat(chunks));
        res.writeHead(500, { "content-type": "application/json" }).end(`{"detail":"kept"}`);
      });
    });
    await new Promise<void>((done) => uploads.listen(0, "127.0.0.1", done));
    const address = uploads.address();
    const baseUrl = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
    try {
      await session.setScriptTimeout(60_000);
      const sizes = { small: 300, large: 3 << 20 };
      const answers = await session.executeAsync<unknown[]>(
        `const [baseUrl, sizes, done] = arguments;
         const file = (size, numbers) => {
           const bytes = new Uint8Array(size);
           for (let i = 0; i < size; i++) bytes[i] = (i * 7 + (i >> 8)) & 255;
           return { name: "f.bin", contentType: "application/octet-stream", bytes: numbers ? Array.from(bytes) : bytes };
         };
         const upload = (size, numbers) => window.__KORVANE__
           .invoke("korvane_chat_attachment_upload", { accessToken: "t", file: file(size, numbers) })
           .then((value) => ({ value }), (failure) => ({ failure }));
         (async () => {
           await window.__KORVANE__.invoke("korvane_set_base_url", { baseUrl });
           const out = [];
           for (const [size, numbers] of [[sizes.small, false], [sizes.small, true], [sizes.large, false], [0, false]])
             out.push(await upload(size, numbers));
           return out;
         })().then(done, (e) => done(String(e)));`,
        baseUrl,
        sizes,
      );
      assert.ok(Array.isArray(answers), String(answers));
      for (const answer of answers) assert.ok("failure" in (answer as object), JSON.stringify(answer));
      const expected = (size: number) => Buffer.from(Array.from({ length: size }, (_, i) => (i * 7 + (i >> 8)) & 255));
      const sent = [sizes.small, sizes.small, sizes.large, 0];
      assert.equal(bodies.length, sent.length);
      sent.forEach((size, i) => {
        const body = bodies[i]!;
        const start = body.indexOf("\r\n\r\n", body.indexOf("f.bin")) + 4;
        const end = body.indexOf("\r\n--", start);
        assert.ok(start >= 4 && end >= start, `upload ${i} has a file part`);
        assert.ok(body.subarray(start, end).equals(expected(size)), `upload ${i} carries its ${size} bytes`);
      });
    } finally {
      uploads.close();
    }
  });

  test("holds many small uploads at once in memory of their size", async () => {
    // Forgets the peaks so far: what follows is the uploads' own.
    const processes = programProcesses(driver.pid ?? 0);
    for (const p of processes) writeFileSync(`/proc/${p.pid}/clear_refs`, "5");
    const before = processes.map((p) => memoryMiB(p.pid).now);
    await session.setScriptTimeout(120_000);
    const answers = await session.executeAsync<unknown[]>(
      `const done = arguments[0];
       // Nothing listens on the discard port: every upload fails at its HTTP call.
       window.__KORVANE__.invoke("korvane_set_base_url", { baseUrl: "http://127.0.0.1:9" }).then(() =>
         Promise.all(Array.from({ length: 64 }, (_, i) => window.__KORVANE__
           .invoke("korvane_chat_attachment_upload", {
             accessToken: "t",
             file: { name: "f" + i + ".txt", contentType: "text/plain", bytes: new Uint8Array(1024).fill(i) },
           })
           .then(() => "uploaded", (failure) => (typeof failure === "object" ? "failed" : String(failure))))))
         .then(done, (e) => done(String(e)));`,
    );
    assert.deepEqual(answers, Array(64).fill("failed"));
    // 64 KiB of files: the processes grow by far less than 16 MiB a call.
    processes.forEach((p, i) => {
      const grown = memoryMiB(p.pid).peak - before[i]!;
      assert.ok(grown < 256, `${p.name} grew by ${grown} MiB`);
    });
  });

  test("refuses a call over the bridge's limit before it is read, and goes on answering", async () => {
    await session.setScriptTimeout(60_000);
    const answers = await session.executeAsync<unknown[]>(
      `const done = arguments[0];
       const call = (cmd, args) => window.__KORVANE__.invoke(cmd, args).then((value) => ({ value }), (failure) => ({ failure }));
       Promise.all([
         call("korvane_set_main_window_state_persistence", { enabled: "x".repeat(100 * 1000 * 1000) }),
         call("korvane_chat_attachment_upload", {
           accessToken: "t",
           file: { name: "f.bin", contentType: "application/octet-stream", bytes: new Uint8Array((64 << 20) + 1) },
         }),
         call("korvane_set_main_window_state_persistence", { enabled: true }),
       ]).then(done);`,
    );
    const tooLarge = (name: string) =>
      `The arguments of ${name} are larger than the 64 MiB the desktop program accepts.`;
    assert.deepEqual(answers, [
      { failure: tooLarge("korvane_set_main_window_state_persistence") },
      { failure: tooLarge("korvane_chat_attachment_upload") },
      { value: null },
    ]);
  });

  test("keeps the nonce and the event channel out of reach by name", async () => {
    const names = await session.execute<string[]>(
      `return Object.getOwnPropertyNames(window).filter((name) => /korvane|emit/i.test(name));`,
    );
    assert.deepEqual(names, ["__KORVANE__"]);
  });

  test("rejects arguments nested too deep to send, at the call", async () => {
    await session.setScriptTimeout(waitBoundMs);
    // (A member named "error" would read as a WebDriver failure.)
    const answer = await session.executeAsync<{ failure: unknown }>(
      `const done = arguments[0];
       let deep = {};
       for (let i = 0; i < 50000; i++) deep = { a: deep };
       window.__KORVANE__.invoke("korvane_set_main_window_state_persistence", { enabled: true, extra: deep })
         .then((value) => done({ value }), (error) => done({ failure: String(error) }));`,
    );
    assert.equal(typeof answer.failure, "string");
    assert.match(String(answer.failure), /korvane_set_main_window_state_persistence/);
  });

  test("refuses the top frame's direct calls without this launch's nonce", async () => {
    const replies = await session.executeAsync<unknown[]>(
      `const done = arguments[0];
       const handler = window.webkit.messageHandlers.korvane;
       const args = ${JSON.stringify(forbiddenSize)};
       Promise.all([
         { cmd: "plugin:window|set_size", args },
         { cmd: "plugin:window|set_size", args, nonce: "" },
         { cmd: "plugin:window|set_size", args, nonce: "0".repeat(48) },
         { cmd: "plugin:window|set_size", args, nonce: null },
         "plugin:window|set_size",
         [{ cmd: "plugin:window|set_size", args }],
         "0".repeat(48) + "\\nplugin:window|set_size\\n" + JSON.stringify(args),
         "\\nplugin:window|set_size\\n" + JSON.stringify(args),
       ].map((message) => handler.postMessage(message).then(JSON.parse, (e) => "threw " + e))).then(done);`,
    );
    for (const reply of replies) assert.deepEqual(reply, refused);
    await assertNotResizedByRefusedCalls();
  });

  test("refuses the top frame's large calls without this launch's nonce", async () => {
    const replies = await session.executeAsync<unknown[]>(
      `const done = arguments[0];
       const body = JSON.stringify(${JSON.stringify(forbiddenSize)});
       const url = "/.korvane/invoke?" + encodeURIComponent("plugin:window|set_size");
       const parts = String(new TextEncoder().encode(body).length);
       Promise.all([
         { "X-Korvane-Parts": parts },
         { "X-Korvane-Nonce": "", "X-Korvane-Parts": parts },
         { "X-Korvane-Nonce": "0".repeat(48), "X-Korvane-Parts": parts },
       ].map((headers) => fetch(url, { method: "POST", headers, body }).then((r) => r.json(), (e) => "threw " + e)))
         .then(done);`,
    );
    for (const reply of replies) assert.deepEqual(reply, refused);
    await assertNotResizedByRefusedCalls();
  });

  test("refuses the top frame's staging of a call's bytes without this launch's nonce", async () => {
    // Opening a staging, sending a piece to one, and a call naming one: each with no nonce, an empty
    // one and another, and as a GET.
    const replies = await session.executeAsync<Record<string, unknown[]>>(
      `const done = arguments[0];
       const requests = {
         stage: ["/.korvane/stage?korvane_chat_attachment_upload", { "X-Korvane-Parts": "4" }, null],
         piece: ["/.korvane/piece?" + "0".repeat(32), { "X-Korvane-Offset": "0", "X-Korvane-Parts": "4" }, new Uint8Array(4)],
         call: ["/.korvane/invoke?korvane_chat_attachment_upload",
           { "X-Korvane-Parts": "2,4", "X-Korvane-Staged": "0".repeat(32) }, new TextEncoder().encode("{}")],
       };
       const nonces = [undefined, "", "0".repeat(48)];
       const ask = (url, init) => fetch(url, init).then((r) => r.json(), (e) => "threw " + e);
       Promise.all(Object.entries(requests).map(async ([name, [url, headers, body]]) => [name, await Promise.all([
         ...nonces.map((nonce) => ask(url, {
           method: "POST",
           headers: nonce === undefined ? headers : { ...headers, "X-Korvane-Nonce": nonce },
           body,
         })),
         ask(url, { headers }),
       ])])).then((entries) => done(Object.fromEntries(entries)));`,
    );
    assert.deepEqual(Object.keys(replies).sort(), ["call", "piece", "stage"]);
    for (const [name, answers] of Object.entries(replies)) {
      assert.equal(answers.length, 4, name);
      for (const reply of answers) assert.deepEqual(reply, refused, name);
    }
  });

  const frames: Array<[string, Record<string, string>]> = [
    ["a sandboxed frame", { sandbox: "allow-scripts", srcdoc: `<script>${frameProbe("sandboxed")}</script>` }],
    ["a data: frame", { src: `data:text/html,${encodeURIComponent(`<script>${frameProbe("data")}</script>`)}` }],
  ];
  for (const [name, attributes] of frames) {
    test(`refuses ${name}: no bridge global, no way to the parent's, direct calls refused`, async () => {
      const id = attributes.sandbox ? "sandboxed" : "data";
      const report = await probeFrame(id, attributes);
      assert.equal(report.bridge, "undefined");
      assert.equal(report.parent, "blocked");
      if (report.handler !== "undefined") assert.deepEqual(report.reply, refused);
      await assertNotResizedByRefusedCalls();
    });
  }

  test("gives pop-ups no window, with or without a user gesture", async () => {
    const handles = await session.windowHandles();
    const opened = await session.execute<boolean>(`return window.open("app://localhost/#popup", "_blank") !== null;`);
    assert.equal(opened, false);

    await session.execute(
      `const button = document.createElement("button");
       button.id = "popup-probe";
       button.textContent = "pop-up";
       button.style.cssText = "position:fixed;left:10px;top:10px;z-index:99999;width:120px;height:40px";
       button.onclick = () => { window.__popup = window.open("app://localhost/#popup", "_blank"); };
       document.body.appendChild(button);
       const link = document.createElement("a");
       link.id = "popup-link";
       link.href = "app://localhost/#popup-link";
       link.target = "_blank";
       link.textContent = "pop-up link";
       link.style.cssText = "position:fixed;left:10px;top:60px;z-index:99999;display:block;width:120px;height:40px";
       document.body.appendChild(link);`,
    );
    await session.click(await session.find("#popup-probe"));
    await session.click(await session.find("#popup-link"));
    await new Promise((r) => setTimeout(r, 700));
    assert.equal(await session.execute("return window.__popup === null;"), true);
    assert.deepEqual(await session.windowHandles(), handles);
    assert.equal(await session.url(), "app://localhost/");
  });

  test("refuses top-level navigation away from the app origin", async () => {
    await session.execute(`window.location.href = arguments[0];`, outsideUrl);
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await session.url(), "app://localhost/");
    assert.equal(outsideRequests, 0);
    assert.equal(await session.execute("return typeof window.__KORVANE__;"), "object");
  });

  // Last: the window really changes when a call is allowed, so the size checks above can fail.
  test("lets the top frame resize the window", async () => {
    await session.executeAsync(
      `const done = arguments[0];
       window.__KORVANE__.invoke("plugin:window|set_size", ${JSON.stringify(forbiddenSize)}).then(done, done);`,
    );
    await session.waitFor("the new size", async () => {
      const [width, height] = await innerSize();
      return width === forbiddenSize.width && height === forbiddenSize.height;
    });
  });

  // After the resize: this one leaves the app's page.
  test("gives a top-level document of another origin no bridge", async () => {
    await session.execute(`window.location.href = "about:blank";`);
    await session.waitFor("about:blank", async () => (await session.url()) === "about:blank");
    assert.equal(await session.execute("return typeof window.__KORVANE__;"), "undefined");
    const reply = await session.executeAsync(
      `const done = arguments[0];
       window.webkit.messageHandlers.korvane.postMessage("x\\nplugin:window|set_size\\n{}").then(done, (e) => done(String(e)));`,
    );
    assert.deepEqual(JSON.parse(String(reply)), {
      ok: false,
      error: "Commands are only available to the application page.",
    });
  });
});
