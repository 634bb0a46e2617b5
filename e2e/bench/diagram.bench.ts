// How long the diagram renderer holds the main thread for the largest diagrams the page draws (at its link and
// statement bounds), beside a floor run of a five-link flowchart, in Chromium. Prints one JSON line per case: the
// median wall time of the render, the main thread's own CPU time for it (Chromium's ThreadTime, which a busy
// machine inflates less than wall time) and both as ratios to the floor.
//   tsx e2e/bench/diagram.bench.ts
import { chromium } from "playwright-core";
import { join } from "node:path";
import { repoRoot } from "../desktop/program";

const runs = Number(process.env.KORVANE_BENCH_RUNS ?? 5);
const bound = 100;
const mermaidScript = join(repoRoot, "node_modules/mermaid/dist/mermaid.min.js");

const repeat = (count: number, line: (index: number) => string) =>
  Array.from({ length: count }, (_, index) => `  ${line(index)}`).join("\n");
const half = bound / 2;
const cases: [string, string][] = [
  ["floor: flowchart of 5 links", `graph TD\n${repeat(5, (i) => `n${i} --> n${i + 1}`)}`],
  [`flowchart of ${bound} links`, `graph TD\n${repeat(bound, (i) => `n${i % half} --> n${(i * 7 + 3) % half}`)}`],
  [
    `flowchart chain of ${bound} links`,
    `graph TD\n  ${Array.from({ length: bound + 1 }, (_, i) => `c${i}`).join(" --> ")}`,
  ],
  [
    `state diagram of ${bound} transitions`,
    `stateDiagram-v2\n${repeat(bound, (i) => `s${i % half} --> s${(i * 7 + 3) % half}`)}`,
  ],
  [`class diagram of ${bound} classes`, `classDiagram\n${repeat(bound, (i) => `class C${i}`)}`],
  [
    `class diagram of ${bound} relations`,
    `classDiagram\n${repeat(bound, (i) => `C${i % half} --> C${(i * 7 + 3) % half}`)}`,
  ],
  [
    `entity diagram of ${bound} relations`,
    `erDiagram\n${repeat(bound, (i) => `E${i % half} ||--o{ E${(i * 7 + 3) % half} : has`)}`,
  ],
  [`sequence of ${bound} messages`, `sequenceDiagram\n${repeat(bound, (i) => `A${i % 10}->>A${(i + 3) % 10}: m${i}`)}`],
];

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
  const render = (text: string) =>
    page.evaluate(async (chart) => {
      const mermaid = (window as unknown as { mermaid: typeof import("mermaid").default }).mermaid;
      mermaid.initialize({ startOnLoad: false, securityLevel: "strict", theme: "base", maxEdges: 1000 });
      const start = performance.now();
      await mermaid.render(`d${Math.random().toString(36).slice(2)}`, chart);
      return performance.now() - start;
    }, text);
  // Every kind once, so that no case pays for the renderer's first use of a kind.
  for (const [, text] of cases) await render(text);
  let floor = { wall: 0, cpu: 0 };
  for (const [name, text] of cases) {
    const walls: number[] = [];
    const cpus: number[] = [];
    for (let run = 0; run < runs; run++) {
      const before = await threadTime();
      walls.push(await render(text));
      cpus.push((await threadTime()) - before);
    }
    const wall = median(walls);
    const cpu = median(cpus) * 1000;
    if (name.startsWith("floor")) floor = { wall, cpu };
    console.log(
      JSON.stringify({
        case: name,
        runs,
        wall_ms: +wall.toFixed(1),
        main_thread_cpu_ms: +cpu.toFixed(1),
        wall_ratio_to_floor: +(wall / floor.wall).toFixed(1),
        cpu_ratio_to_floor: +(cpu / floor.cpu).toFixed(1),
      }),
    );
  }
} finally {
  await browser.close();
}
