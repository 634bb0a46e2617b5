// How long the diagram renderer holds the main thread for the largest diagram of each shape the page draws (the
// largest its bound accepts), beside a floor of a five-link flowchart, in Chromium, with the page's renderer
// settings. Runs of a case and of the floor alternate. Prints one JSON line per case: the median wall time of the
// render, the main thread's own CPU time for it (Chromium's ThreadTime, which a busy machine inflates less than
// wall time) and both as ratios to the floor's.
//   tsx e2e/bench/diagram.bench.ts   (KORVANE_BENCH_RUNS, 5)
import { chromium } from "playwright-core";
import { join } from "node:path";
import { mermaidSettings } from "../../web/documents/markdown/mermaidTheme";
import { repoRoot } from "../desktop/program";
import { diagramCases, diagramFloor, type DiagramCase } from "./diagramShapes";

const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 5);
const mermaidScript = join(repoRoot, "node_modules/mermaid/dist/mermaid.min.js");

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
try {
  const page = await browser.newPage();
  await page.setContent("<!doctype html><html><body></body></html>");
  await page.addScriptTag({ path: mermaidScript });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const threadTime = async () =>
    (await cdp.send("Performance.getMetrics")).metrics.find((metric) => metric.name === "ThreadTime")!.value;
  const render = async ({ chart }: DiagramCase) => {
    const id = `d${Math.random().toString(36).slice(2)}`;
    const before = await threadTime();
    const wall = await page.evaluate(
      async ([text, settings, diagramId]) => {
        const mermaid = (window as unknown as { mermaid: typeof import("mermaid").default }).mermaid;
        mermaid.initialize(settings);
        const start = performance.now();
        await mermaid.render(diagramId, text);
        return performance.now() - start;
      },
      [chart, mermaidSettings("light", id), id] as const,
    );
    return { wall, cpu: ((await threadTime()) - before) * 1000 };
  };
  const cases = diagramCases();
  // Every kind once, so that no case pays for the renderer's first use of a kind.
  for (const entry of [diagramFloor, ...cases]) await render(entry);
  for (const entry of cases) {
    const measured: { wall: number; cpu: number }[] = [];
    const floor: { wall: number; cpu: number }[] = [];
    for (let run = 0; run < runs; run++) {
      floor.push(await render(diagramFloor));
      measured.push(await render(entry));
    }
    const [wall, cpu] = [median(measured.map((m) => m.wall)), median(measured.map((m) => m.cpu))];
    const [floorWall, floorCpu] = [median(floor.map((m) => m.wall)), median(floor.map((m) => m.cpu))];
    console.log(
      JSON.stringify({
        case: entry.name,
        characters: entry.chart.length,
        runs,
        wall_ms: +wall.toFixed(1),
        main_thread_cpu_ms: +cpu.toFixed(1),
        floor: diagramFloor.name,
        floor_wall_ms: +floorWall.toFixed(1),
        floor_main_thread_cpu_ms: +floorCpu.toFixed(1),
        wall_ratio_to_floor: +(wall / floorWall).toFixed(1),
        cpu_ratio_to_floor: +(cpu / floorCpu).toFixed(1),
      }),
    );
  }
} finally {
  await browser.close();
}
