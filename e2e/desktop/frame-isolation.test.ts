// A live document in the real program's web view, framed as the page frames
// it: it must not reach the page's storage, functions or bridge, navigate the
// top frame, or reach the page through a pop-up.
//   KORVANE_BINARY=<path> tsx --test e2e/desktop/frame-isolation.test.ts   (inside xvfb-run + dbus-run-session)
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { buildLiveFrameDocument, documentFrameSandbox } from "../../web/documents/live/frameScripts";
import { isolationProbeDocument } from "../isolationProbe";
import { freshEnvironment, startProgram, type Program } from "./program";

const probeDocument = isolationProbeDocument("korvane.probe", "korvane_auth_clear_refresh_token");

describe("a live document in the desktop", () => {
  let program: Program;

  before(async () => {
    program = await startProgram(freshEnvironment("frame-isolation"));
  });

  after(async () => {
    await program?.stop();
  });

  test("cannot reach the page's storage, functions, bridge or top frame", async () => {
    const s = await program.launch();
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
});
