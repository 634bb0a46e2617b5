// The diagrams of the diagram benchmarks in Chromium and in the desktop program: of each shape, the largest the
// page draws (the largest size its bound accepts), beside a floor of a five-link flowchart.
import { prepareDiagramSource } from "../../web/documents/markdown/mermaidSource";

export type DiagramCase = { name: string; size: number; chart: string };

const lines = (count: number, line: (index: number) => string) =>
  Array.from({ length: count }, (_, index) => `  ${line(index)}`).join("\n");
// About 300 characters of words: a label or message of a long answer.
const words = (index: number) =>
  `Step ${index}: ${"the service checks the request, records it and answers the caller ".repeat(5)}`
    .slice(0, 300)
    .trim();

type Shape = { name: string; unit: string; make: (size: number) => string };

const shapes: Shape[] = [
  {
    name: "flowchart",
    unit: "links",
    make: (n) =>
      `graph TD\n${lines(n, (i) => `n${i % Math.max(1, n >> 1)} --> n${(i * 7 + 3) % Math.max(1, n >> 1)}`)}`,
  },
  {
    name: "flowchart chain",
    unit: "links",
    make: (n) => `graph TD\n  ${Array.from({ length: n + 1 }, (_, i) => `c${i}`).join(" --> ")}`,
  },
  {
    name: "flowchart chain, labels of 300 characters",
    unit: "links",
    make: (n) => `graph TD\n${lines(n, (i) => `c${i}["${words(i)}"] --> c${i + 1}`)}`,
  },
  {
    name: "nested subgraphs",
    unit: "levels",
    make: (n) =>
      [
        "graph TD",
        ...Array.from(
          { length: n },
          (_, i) => `${"  ".repeat(i + 1)}subgraph g${i}\n${"  ".repeat(i + 2)}a${i} --> b${i}`,
        ),
        ...Array.from({ length: n }, (_, i) => `${"  ".repeat(n - i)}end`),
        `  b${n - 1} --> a0`,
      ].join("\n"),
  },
  {
    name: "state diagram",
    unit: "transitions",
    make: (n) =>
      `stateDiagram-v2\n${lines(n, (i) => `s${i % Math.max(1, n >> 1)} --> s${(i * 7 + 3) % Math.max(1, n >> 1)}`)}`,
  },
  {
    name: "nested states",
    unit: "levels",
    make: (n) =>
      [
        "stateDiagram-v2",
        ...Array.from(
          { length: n },
          (_, i) => `${"  ".repeat(i + 1)}state c${i} {\n${"  ".repeat(i + 2)}x${i} --> y${i}`,
        ),
        ...Array.from({ length: n }, (_, i) => `${"  ".repeat(n - i)}}`),
      ].join("\n"),
  },
  { name: "class diagram", unit: "classes", make: (n) => `classDiagram\n${lines(n, (i) => `class C${i}`)}` },
  {
    name: "class relations",
    unit: "relations",
    make: (n) =>
      `classDiagram\n${lines(n, (i) => `C${i % Math.max(1, n >> 1)} --> C${(i * 7 + 3) % Math.max(1, n >> 1)}`)}`,
  },
  {
    name: "entity diagram",
    unit: "relations",
    make: (n) =>
      `erDiagram\n${lines(n, (i) => `E${i % Math.max(1, n >> 1)} ||--o{ E${(i * 7 + 3) % Math.max(1, n >> 1)} : has`)}`,
  },
  {
    name: "sequence",
    unit: "messages",
    make: (n) => `sequenceDiagram\n${lines(n, (i) => `A${i % 10}->>A${(i + 3) % 10}: m${i}`)}`,
  },
  {
    name: "sequence, messages of 300 characters",
    unit: "messages",
    make: (n) => `sequenceDiagram\n${lines(n, (i) => `A${i % 10}->>A${(i + 3) % 10}: ${words(i)}`)}`,
  },
  {
    name: "architecture",
    unit: "services",
    make: (n) => `architecture-beta\n${lines(n, (i) => `service s${i}(${i % 2 ? "server" : "disk"})[Service ${i}]`)}`,
  },
  {
    name: "block diagram",
    unit: "blocks",
    make: (n) => `block-beta\n  columns 5\n${lines(n - 1, (i) => `b${i}["Block ${i}"]`)}`,
  },
  { name: "timeline", unit: "events", make: (n) => `timeline\n${lines(n, (i) => `${2000 + i} : event ${i}`)}` },
  { name: "kanban", unit: "cards", make: (n) => `kanban\n  todo[To do]\n${lines(n - 1, (i) => `  t${i}[Task ${i}]`)}` },
  {
    name: "C4 context",
    unit: "people",
    make: (n) => `C4Context\n${lines(n, (i) => `Person(p${i}, "Person ${i}", "d")`)}`,
  },
  {
    name: "Gantt chart",
    unit: "tasks",
    make: (n) =>
      `gantt\n  dateFormat YYYY-MM-DD\n${lines(n - 1, (i) => `Task ${i} :t${i}, 2024-01-${String((i % 28) + 1).padStart(2, "0")}, 3d`)}`,
  },
  {
    name: "mind map",
    unit: "nodes",
    make: (n) => `mindmap\n  root\n${Array.from({ length: n }, (_, i) => `    n${i}`).join("\n")}`,
  },
];

export const diagramFloor: DiagramCase = {
  name: "floor: flowchart of 5 links",
  size: 5,
  chart: `graph TD\n${lines(5, (i) => `n${i} --> n${i + 1}`)}`,
};

// The largest size of a shape the page draws, up to `ceiling`.
function largestDrawn(shape: Shape, ceiling: number): number {
  let [low, high] = [0, ceiling];
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (prepareDiagramSource(shape.make(middle), null).ok) low = middle;
    else high = middle - 1;
  }
  return low;
}

export function diagramCases(ceiling = 3_000): DiagramCase[] {
  return shapes.flatMap((shape) => {
    const size = largestDrawn(shape, ceiling);
    return size > 0 ? [{ name: `${shape.name}: ${size} ${shape.unit}`, size, chart: shape.make(size) }] : [];
  });
}
