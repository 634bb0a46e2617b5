import { describe, expect, it } from "vitest";
import {
  countDiagramLinks,
  countDiagramStatements,
  maxDiagramEdges,
  maxDiagramTextSize,
  maxDiagramWeight,
  prepareDiagramSource,
} from "./mermaidSource";

const chain = (links: number) =>
  `graph TD\n  ${Array.from({ length: links + 1 }, (_, index) => `n${index}`).join(" --> ")}`;
// A one-box chart of exactly `length` characters, most of them a comment.
const sized = (length: number) => `graph TD\n  A\n  %% ${"x".repeat(length - "graph TD\n  A\n  %% ".length)}`;
const lines = (kind: string, count: number, line: (index: number) => string) =>
  [kind, ...Array.from({ length: count }, (_, index) => `  ${line(index)}`)].join("\n");

describe("prepareDiagramSource removes what changes the renderer's settings", () => {
  it.each<[string, string, string]>([
    [
      "an init directive",
      '%%{init: {"themeCSS": ".node rect { fill: url(https://elsewhere.example/x) }"}}%%\ngraph TD\n  A --> B',
      "graph TD\n  A --> B",
    ],
    [
      "an initialize directive inside the chart",
      "graph TD\n  %%{ initialize: { 'theme': 'dark' } }%%\n  A --> B",
      "graph TD\n  \n  A --> B",
    ],
    ["a directive in capitals", '%%{INIT: {"securityLevel": "loose"}}%%\ngraph TD\n  A --> B', "graph TD\n  A --> B"],
    ["a directive left open", 'graph TD\n  A --> B\n%%{init: {"theme": "dark"', "graph TD\n  A --> B"],
    ["a wrap directive", "%%{wrap}%%\nsequenceDiagram\n  A->>B: hi", "sequenceDiagram\n  A->>B: hi"],
    [
      "two directives in a row",
      '%%{init: {"theme": "dark"}}%%\n%%{init: {"securityLevel": "loose"}}%%%%{wrap}%%\ngraph TD\n  A --> B',
      "graph TD\n  A --> B",
    ],
    [
      "front matter settings, its title kept",
      "---\ntitle: Flow\nconfig:\n  theme: dark\n  themeCSS: 'rect { fill: url(https://elsewhere.example/x) }'\n---\ngraph TD\n  A --> B",
      "---\ntitle: Flow\n---\ngraph TD\n  A --> B",
    ],
    [
      "indented front matter settings",
      "  ---\n  config:\n    look: handDrawn\n  ---\ngraph TD\n  A --> B",
      "graph TD\n  A --> B",
    ],
    ["a plain comment stays", "graph TD\n  %% a note\n  A --> B", "graph TD\n  %% a note\n  A --> B"],
  ])("%s", (_name, chart, text) => {
    expect(prepareDiagramSource(chart, null)).toEqual({ ok: true, text });
  });
});

describe("prepareDiagramSource refuses a diagram over its size bound", () => {
  it.each<[string, string, boolean]>([
    ["a chain at the link bound", chain(maxDiagramEdges), true],
    ["a chain over the link bound", chain(maxDiagramEdges + 1), false],
    ["3,000 state transitions", lines("stateDiagram-v2", 3000, (index) => `s${index} --> s${index + 1}`), false],
    ["fan-out links over the bound", `graph TD\n  ${Array(120).fill("a").join(" & ")} --> b & c`, false],
    ["boxes at the statement bound", lines("graph TD", maxDiagramWeight, (index) => `n${index}`), true],
    ["boxes over the statement bound", lines("graph TD", maxDiagramWeight + 1, (index) => `n${index}`), false],
    [
      "statements on one line",
      `graph TD\n  ${Array.from({ length: maxDiagramWeight + 1 }, (_, index) => `n${index}`).join(";")}`,
      false,
    ],
    ["a text at the renderer's limit", sized(maxDiagramTextSize), true],
    ["a text over the renderer's limit", sized(maxDiagramTextSize + 1), false],
  ])("%s", (_name, chart, accepted) => {
    const source = prepareDiagramSource(chart, null);
    expect(source.ok).toBe(accepted);
    if (!source.ok) expect(source.message).toMatch(/^The diagram (has \d+ (links|statements)|is longer)/);
  });
});

// The desktop program lays out some kinds faster than a flowchart and others slower: each is drawn up to the size
// it takes there in what a flowchart of the bound's links does.
describe("prepareDiagramSource draws each kind up to its own size", () => {
  it.each<[string, number, string, (index: number) => string]>([
    ["flowchart links", 30, "graph TD", (i) => `n${i} --> n${i + 1}`],
    ["sequence messages", 100, "sequenceDiagram", (i) => `A${i % 4}->>A${(i + 1) % 4}: m${i}`],
    ["timeline events", 50, "timeline", (i) => `${2000 + i} : event ${i}`],
    ["entity relations", 35, "erDiagram", (i) => `E${i} ||--o{ E${i + 1} : has`],
    ["state transitions", 25, "stateDiagram-v2", (i) => `s${i} --> s${i + 1}`],
    ["classes", 25, "classDiagram", (i) => `class C${i}`],
    ["blocks", 25, "block-beta", (i) => `b${i}["Block ${i}"]`],
    ["kanban cards", 25, "kanban", (i) => `t${i}[Task ${i}]`],
    ["architecture services", 20, "architecture-beta", (i) => `service s${i}(server)[Service ${i}]`],
    ["mind map boxes", 17, "mindmap", (i) => `  n${i}`],
    ["C4 people", 15, "C4Context", (i) => `Person(p${i}, "Person ${i}")`],
    ["tasks of a kind not measured", 30, "gantt", (i) => `Task ${i} :t${i}, 2024-01-01, 1d`],
  ])("%s: %i drawn, one more refused", (_name, limit, kind, line) => {
    expect(prepareDiagramSource(lines(kind, limit, line), null).ok).toBe(true);
    expect(prepareDiagramSource(lines(kind, limit + 1, line), null)).toEqual({
      ok: false,
      message: expect.stringMatching(
        new RegExp(`^The diagram has ${limit + 1} (links|statements); at most ${limit} are drawn\\.$`),
      ) as string,
    });
  });
});

// About `length` characters of words.
const words = (length: number) =>
  "the service checks the request and answers ".repeat(length / 40 + 1).slice(0, length);

// Groups nested `depth` deep, each holding one link.
const nested = (kind: string, depth: number, open: string, close: string, after = "") =>
  [
    kind,
    ...Array.from(
      { length: depth },
      (_, i) => `${"  ".repeat(i + 1)}${open}${i}${after}\n${"  ".repeat(i + 2)}a${i} --> b${i}`,
    ),
    ...Array.from({ length: depth }, (_, i) => `${"  ".repeat(depth - i)}${close}`),
  ].join("\n");

describe("prepareDiagramSource weighs each statement's links, text and nesting and the diagram's kind", () => {
  const messages = (count: number, length: number) =>
    lines("sequenceDiagram", count, (index) => `A${index % 4}->>A${(index + 1) % 4}: ${words(length)}`);
  it.each<[string, string, [statements: number, weight: number, limit: number] | null]>([
    ["short messages at the bound", messages(100, 30), null],
    ["labels of 40 characters do not count", lines("graph TD", 30, (index) => `n${index}["${words(40)}"]`), null],
    ["12 messages of 300 characters", messages(12, 300), null],
    ["14 messages of 300 characters", messages(14, 300), [14, 109, 100]],
    ["a message of 1,000 characters", messages(1, 1_000), null],
    ["a message of 1,100 characters", messages(1, 1_100), [1, 113, 100]],
    ["notes of 300 characters", lines("sequenceDiagram", 14, () => `Note over A: ${words(300)}`), [14, 109, 100]],
    [
      "a chain's labels, each its own text",
      `graph LR\n  ${Array.from({ length: 30 }, (_, i) => `n${i}["${words(50)}"]`).join(" --> ")}`,
      null,
    ],
    // A flowchart wraps its labels: a long one costs it less than a message does a sequence diagram.
    [
      "18 links with labels of 300 characters",
      lines("graph TD", 18, (i) => `c${i}["${words(300)}"] --> c${i + 1}`),
      null,
    ],
    [
      "19 links with labels of 300 characters",
      lines("graph TD", 19, (i) => `c${i}["${words(300)}"] --> c${i + 1}`),
      [19, 32, 30],
    ],
    ["a label of 2,000 characters", lines("graph TD", 1, () => `a["${words(2_000)}"] --> b`), [1, 39, 30]],
    [
      "link labels over the bound",
      lines("graph TD", 12, (index) => `a${index} -- "${words(300)}" --> b${index}`),
      [12, 32, 30],
    ],
    [
      "boxes and statements of two links, each link a box",
      `graph TD\n${lines("", 15, (i) => `  n${i}`).slice(1)}\n${lines("", 8, (i) => `  x${i} --> y${i} --> z${i}`).slice(1)}`,
      [23, 31, 30],
    ],
    ["subgraphs nested 8 deep", nested("graph TD", 8, "subgraph g", "end"), null],
    ["subgraphs nested 9 deep", nested("graph TD", 9, "subgraph g", "end"), [27, 34, 30]],
    ["states nested 7 deep", nested("stateDiagram-v2", 7, "state c", "}", " {"), null],
    ["states nested 8 deep", nested("stateDiagram-v2", 8, "state c", "}", " {"), [24, 28, 25]],
    [
      "28 links in one subgraph",
      `graph TD\n  subgraph g\n${lines("", 28, (i) => `  a${i} --> b${i}`).slice(1)}\n  end`,
      null,
    ],
  ])("%s", (_name, chart, refused) => {
    const source = prepareDiagramSource(chart, null);
    if (refused === null) {
      expect(source).toEqual({ ok: true, text: chart });
      return;
    }
    const [statements, weight, limit] = refused;
    expect(countDiagramStatements(chart)).toBe(statements);
    expect(source).toEqual({
      ok: false,
      message: `The diagram has ${statements} ${statements === 1 ? "statement" : "statements"}, which with their links, text and nesting count as ${weight}; at most ${limit} are drawn.`,
    });
  });
});

describe("countDiagramLinks", () => {
  it.each<[string, string, number]>([
    ["flowchart arrows", "graph LR\n  a --> b\n  b -.-> c\n  c ==> d\n  d --- e\n  e ~~~ f\n  f --o g\n  g <--> h", 7],
    ["a labelled link", "graph LR\n  a -- text --> b\n  a -->|text| b", 3],
    ["sequence messages", "sequenceDiagram\n  A->>B: m\n  B-->>A: m\n  A-xB: m\n  A-)B: m\n  A->B: m", 5],
    ["class relations", "classDiagram\n  A <|-- B\n  C *-- D\n  E o-- F\n  G ..> H\n  I ..|> J", 5],
    ["entity relations", "erDiagram\n  A ||--o{ B : has\n  C }|..|{ D : uses", 2],
    ["fan-out", "graph TD\n  a & b --> c & d", 3],
    ["none", 'pie\n  "a" : 1\n  "b" : 2', 0],
  ])("%s", (_name, text, count) => {
    expect(countDiagramLinks(text)).toBe(count);
  });
});

describe("countDiagramStatements", () => {
  it.each<[string, string, number]>([
    ["lines after the kind", "graph TD\n  a\n  b --> c", 2],
    ["blank and comment lines do not count", "graph TD\n\n  %% note\n  a\n   \n", 1],
    ["parts separated by semicolons", "graph TD\n  a; b; c;", 3],
  ])("%s", (_name, text, count) => {
    expect(countDiagramStatements(text)).toBe(count);
  });
});

describe("prepareDiagramSource takes out images from elsewhere", () => {
  const server = "https://korvane.example";
  it.each<[string, string, string]>([
    [
      "a label image from elsewhere",
      `graph TD\n  A["<img src='https://elsewhere.example/x.png?q=1'>Label"] --> B`,
      `graph TD\n  A["Label"] --> B`,
    ],
    [
      "label images of the server and of in-page data stay",
      `graph TD\n  A["<img src=https://korvane.example/a.png><img src='data:image/png;base64,AA'>"]`,
      `graph TD\n  A["<img src=https://korvane.example/a.png><img src='data:image/png;base64,AA'>"]`,
    ],
    ["an image without an address", `graph TD\n  A["<IMG alt=x>"]`, `graph TD\n  A[""]`],
    [
      "an image shape from elsewhere",
      `flowchart TD\n  A@{ img: "https://elsewhere.example/i.png", label: "I" }`,
      `flowchart TD\n  A@{ img: "", label: "I" }`,
    ],
  ])("%s", (_name, chart, text) => {
    expect(prepareDiagramSource(chart, server)).toEqual({ ok: true, text });
  });
});
