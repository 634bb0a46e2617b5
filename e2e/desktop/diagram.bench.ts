// The diagram benchmark in the desktop program's web view (WebKitGTK), driven through WebKitWebDriver: the page's
// own diagram renderer (the chunk the program serves, loaded as the page loads it) draws the largest diagram of
// each shape the page draws, beside the floor of a five-link flowchart, in runs that alternate. The times are the
// render's wall time, then until the frame that shows the picture once it is in the document, and the web
// process's main thread's CPU time for the whole call (render and frame, read from the scheduler: WebKit gives the
// page no CPU-time figure), which a busy machine inflates less than wall time. Prints one JSON line per case.
//   KORVANE_BINARY=<path> tsx e2e/desktop/diagram.bench.ts   (inside xvfb-run + dbus-run-session)
//   (KORVANE_BENCH_RUNS, 3)
import { readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { mermaidSettings } from "../../web/documents/markdown/mermaidTheme";
import { diagramCases, diagramFloor, type DiagramCase } from "../bench/diagramShapes";
import { programProcesses, threadCpuMs } from "./processes";
import { freshEnvironment, korvaneBinary } from "./program";
import { Driver } from "./webdriver";

const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 3);
if (!process.env.DISPLAY) throw new Error("diagram.bench: run on a display (xvfb-run) and a session bus");

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

// The renderer's chunk in the page the program was built with.
const assets = join(dirname(korvaneBinary()), "web-dist", "assets");
const chunk = readdirSync(assets).find((name) => /^mermaid\.core-.*\.js$/.test(name));
if (!chunk) throw new Error(`no diagram renderer chunk in ${assets}`);

type Timing = { render: number; drawn: number; cpu: number };

const driver = await Driver.start(freshEnvironment("diagram-bench").env);
try {
  const session = await driver.session(korvaneBinary());
  await session.setScriptTimeout(120_000);
  await session.waitFor("the bridge", () => session.execute<boolean>("return typeof window.__KORVANE__ === 'object';"));
  const loaded = await session.executeAsync<string>(
    `const [url, done] = arguments;
     import(url).then((module) => { window.benchMermaid = module.default; done("ok"); }, (error) => done(String(error)));`,
    new URL(`assets/${chunk}`, await session.url()).href,
  );
  if (loaded !== "ok") throw new Error(`loading the diagram renderer: ${loaded}`);
  const webProcesses = programProcesses(driver.pid ?? 0).filter((p) => p.name.startsWith("WebKitWebProces"));
  if (webProcesses.length === 0) throw new Error("no web process under the driver");
  const mainThreadsCpuMs = () => webProcesses.reduce((sum, { pid }) => sum + threadCpuMs(pid), 0);
  const render = async ({ chart }: DiagramCase): Promise<Timing> => {
    const id = `d${Math.random().toString(36).slice(2)}`;
    const cpuBefore = mainThreadsCpuMs();
    const timing = await session.executeAsync<Omit<Timing, "cpu"> | string>(
      `const [text, settings, id, done] = arguments;
       (async () => {
         const mermaid = window.benchMermaid;
         mermaid.initialize(settings);
         const start = performance.now();
         const { svg } = await mermaid.render(id, text);
         const rendered = performance.now();
         const frame = document.createElement("div");
         frame.innerHTML = svg;
         document.body.append(frame);
         await new Promise(requestAnimationFrame);
         const drawn = performance.now();
         frame.remove();
         return { render: rendered - start, drawn: drawn - start };
       })().then(done, (error) => done(String(error)));`,
      chart,
      mermaidSettings("light", id),
      id,
    );
    if (typeof timing === "string") throw new Error(`rendering: ${timing}`);
    return { ...timing, cpu: mainThreadsCpuMs() - cpuBefore };
  };
  const cases = diagramCases();
  // Every kind once, so that no case pays for the renderer's first use of a kind.
  for (const entry of [diagramFloor, ...cases]) await render(entry);
  for (const entry of cases) {
    const measured: Timing[] = [];
    const floor: Timing[] = [];
    for (let run = 0; run < runs; run++) {
      floor.push(await render(diagramFloor));
      measured.push(await render(entry));
    }
    const [renderMs, drawnMs] = [median(measured.map((m) => m.render)), median(measured.map((m) => m.drawn))];
    const [floorRender, floorDrawn] = [median(floor.map((m) => m.render)), median(floor.map((m) => m.drawn))];
    const [cpuMs, floorCpu] = [median(measured.map((m) => m.cpu)), median(floor.map((m) => m.cpu))];
    console.log(
      JSON.stringify({
        case: `desktop program: ${entry.name}`,
        characters: entry.chart.length,
        runs,
        render_ms: +renderMs.toFixed(1),
        until_drawn_ms: +drawnMs.toFixed(1),
        main_thread_cpu_ms: +cpuMs.toFixed(1),
        floor: diagramFloor.name,
        floor_render_ms: +floorRender.toFixed(1),
        floor_until_drawn_ms: +floorDrawn.toFixed(1),
        floor_main_thread_cpu_ms: +floorCpu.toFixed(1),
        render_ratio_to_floor: +(renderMs / floorRender).toFixed(1),
        drawn_ratio_to_floor: +(drawnMs / floorDrawn).toFixed(1),
        cpu_ratio_to_floor: +(cpuMs / floorCpu).toFixed(1),
      }),
    );
  }
  await session.close().catch(() => undefined);
} finally {
  await driver.stop();
}
