// A live document in the real program's web view, framed as the page frames
// it: it must not reach the page's storage, functions or bridge, navigate the
// top frame, or reach the page through a pop-up.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/frame-isolation.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { buildLiveFrameDocument, documentFrameSandbox } from "../../web/documents/live/frameScripts";
import { isolationProbeDocument } from "../isolationProbe";
import { freshEnvironment, startProgram, type Program } from "./program";
import type { Session } from "./webdriver";

const probeDocument = isolationProbeDocument("korvane.probe", "korvane_auth_clear_refresh_token");

describe("a live document in the desktop", () => {
  let program: Program;
  let s: Session;

  before(async () => {
    program = await startProgram(freshEnvironment("frame-isolation"));
    s = await program.launch();
  });

  after(async () => {
    await program?.stop();
  });

  test("cannot reach the page's storage, functions, bridge or top frame", async () => {
    await s.waitFor("the bridge", () => s.execute<boolean>("return typeof window.__KORVANE__ === 'object';"));
    const pageUrl = await s.url();
    // The page's origin serves the host document, so the frame's messages name it.
    const origin = new URL(pageUrl).origin;
    await s.execute(
      `const [srcdoc, sandbox] = arguments;
       localStorage.setItem("korvane.probe", "page secret");
       window.__seen = [];
       const frame = document.createElement("iframe");
       frame.id = "probe-frame";
       frame.setAttribute("sandbox", sandbox);
       frame.srcdoc = srcdoc;
       frame.style.cssText = "position: fixed; inset: 0; width: 600px; height: 300px; z-index: 99999; background: white";
       window.addEventListener("message", (event) => {
         if (event.source === frame.contentWindow) window.__seen.push(event.data);
       });
       document.body.appendChild(frame);`,
      buildLiveFrameDocument(probeDocument, origin),
      documentFrameSandbox,
    );
    const probes = () =>
      s.execute<{ name: string; outcome: string }[]>("return window.__seen.filter((m) => m.type === 'probe');");
    await s.waitFor("the first probes", async () => (await probes()).length === 6);

    await s.switchToFrame(await s.find("#probe-frame"));
    await s.click(await s.find("#popup"));
    await s.switchToFrame(null);
    await s.waitFor("the pop-up probe", async () => (await probes()).length === 7);

    assert.deepEqual(Object.fromEntries((await probes()).map((probe) => [probe.name, probe.outcome])), {
      "own storage is separate": "reached: null",
      "parent storage": "blocked",
      "parent document": "blocked",
      "top function": "blocked",
      bridge: "blocked",
      "top navigation": "blocked",
      // The program opens no window for a frame's pop-up.
      "popup storage": "reached: no window",
    });
    assert.equal(await s.url(), pageUrl);
    assert.equal(await s.execute("return localStorage.getItem('korvane.probe');"), "page secret");
    assert.equal(await s.execute("return typeof window.__KORVANE__;"), "object");
  });

  test("cannot make a large call to the program with a nonce of its own", async () => {
    await s.waitFor("the bridge", () => s.execute<boolean>("return typeof window.__KORVANE__ === 'object';"));
    const origin = new URL(await s.url()).origin;
    // A size the page never asks for: seeing it means the frame's call ran.
    const size = { width: 1111, height: 777 };
    // The call itself, and the staging of a call's bytes ahead of it.
    const probe = `<!doctype html><html><body><script>
      const body = JSON.stringify(${JSON.stringify(size)});
      const headers = { "X-Korvane-Nonce": "0".repeat(48), "X-Korvane-Parts": String(body.length) };
      Promise.all(["/.korvane/invoke?", "/.korvane/stage?"].map((path) =>
        fetch("${origin}" + path + encodeURIComponent("plugin:window|set_size"), { method: "POST", headers, body })
          .then((r) => r.text()).then((text) => "answered: " + text, () => "blocked")))
        .then((outcome) => parent.postMessage({ type: "large call", outcome }, "*"));
    </script></body></html>`;
    await s.execute(
      `const [srcdoc, sandbox] = arguments;
       window.__largeCall = null;
       window.addEventListener("message", (event) => {
         if (event.data && event.data.type === "large call") window.__largeCall = event.data.outcome;
       });
       const frame = document.createElement("iframe");
       frame.setAttribute("sandbox", sandbox);
       frame.srcdoc = srcdoc;
       document.body.appendChild(frame);`,
      buildLiveFrameDocument(probe, origin),
      documentFrameSandbox,
    );
    const outcomes = await s.waitFor("the frame's calls", () =>
      s.execute<string[] | null>("return window.__largeCall;"),
    );
    assert.equal(outcomes.length, 2);
    for (const outcome of outcomes)
      assert.ok(outcome === "blocked" || outcome === `answered: {"ok":false,"error":"Command call refused."}`, outcome);
    // A resize lands asynchronously; give one the time it would take.
    await new Promise((r) => setTimeout(r, 700));
    assert.notDeepEqual(await s.execute("return [window.innerWidth, window.innerHeight];"), [size.width, size.height]);
  });
});
