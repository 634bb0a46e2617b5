// A diagram's source as the page lets the renderer see it: without the parts that change the renderer's settings
// (those are the page's) or load images from elsewhere, and only when it is small enough to draw without holding the
// page up.
import { isLoadableImage } from "./markdownText";

// The renderer's own text limit.
export const maxDiagramTextSize = 50_000;
// The most a diagram may weigh, in a flowchart's links: the desktop program's web engine lays a flowchart of this
// many out in about half a second of its main thread on a quiet machine (10 to 20 ms a link or box), so that every
// diagram the page agrees to draw is drawn within a second there. The renderer's own link limit for flowcharts,
// which the page sets, is the same.
export const maxDiagramWeight = 30;
export const maxDiagramEdges = maxDiagramWeight;

export type DiagramSource = { ok: true; text: string } | { ok: false; message: string };

// The renderer's own pattern for "%%{init: …}%%" and the other directives, open or closed.
const directivePattern = /%{2}{\s*(?:(\w+)\s*:|(\w+))\s*(?:(\w+)|((?:(?!}%{2}).|\r?\n)*))?\s*(?:}%{2})?/gi;
// The renderer's front matter block; of its keys only a plain title is kept ("config" and "displayMode" set options).
const frontMatterPattern = /^([^\S\n\r]*)-{3}\s*[\n\r](.*?)[\n\r]\1-{3}\s*[\n\r]+/s;
const titleLinePattern = /^title\s*:[^\n]*$/;
// Links of every kind of diagram: flowchart and state arrows (-->, ==>, -.->, ~~~), sequence messages (->>, -x, -)),
// class relations (<|--, *--, ..>) and entity relations (||--o{). A flowchart's "a & b --> c" is several links.
const linkPattern = /[<xo*|}{]{0,2}(?:-{2,}|={2,}|~{3,}|\.{2,}|-\.+-|-(?=[>x)]))[->=.xo|{}*)]*|&/g;

function withoutSettings(chart: string): string {
  const text = chart.replace(/\r\n?/g, "\n").replace(frontMatterPattern, (_whole, indent: string, body: string) => {
    const titles = body.split("\n").filter((line) => titleLinePattern.test(line.slice(indent.length)));
    return titles.length > 0 ? `---\n${titles.map((line) => line.slice(indent.length)).join("\n")}\n---\n` : "";
  });
  return text.replace(directivePattern, "").trim();
}

// The renderer draws label images and image shapes while it measures them, in the page itself: those from elsewhere
// go before it sees them.
const labelImagePattern = /<img\b[^>]*>/gi;
const imageSourcePattern = /\bsrc\s*=\s*(["']?)([^"'\s>]*)\1/i;
const shapeImagePattern = /\bimg\s*:\s*(["']?)([^"'\s,}]*)\1/gi;

function withoutOutsideImages(text: string, serverOrigin: string | null): string {
  return text
    .replace(labelImagePattern, (tag) => (isLoadableImage(imageSourcePattern.exec(tag)?.[2], serverOrigin) ? tag : ""))
    .replace(shapeImagePattern, (whole, _quote: string, address: string) =>
      isLoadableImage(address, serverOrigin) ? whole : 'img: ""',
    );
}

export function countDiagramLinks(text: string): number {
  return text.match(linkPattern)?.length ?? 0;
}

// Statements after the diagram's kind: each line but blank and comment lines, and each ";"-separated part.
function diagramStatements(text: string): string[] {
  const lines = text.split("\n").slice(1);
  return lines
    .flatMap((line) => line.split(";"))
    .map((part) => part.trim())
    .filter((part) => part !== "" && !part.startsWith("%%"));
}

export function countDiagramStatements(text: string): number {
  return diagramStatements(text).length;
}

// What a statement costs the renderer, in plain statements of its kind: at least one for each of its links. Its
// texts (labels, messages, notes: the runs between a statement's links and brackets) are measured as they are laid
// out, at a cost that grows faster than their length: a 300-character message costs a sequence diagram what eight
// short ones do, a 1,000-character one what ninety do; a flowchart wraps its labels and pays a tenth of that.
// Statements nested two or more groups deep (subgraphs, composite states, namespaces) cost more, being laid out
// once for each group around them; the end of a group costs nothing of its own.
const runPattern = new RegExp(`${linkPattern.source}|[[\\](){}|:;"]`);
const freeRunLength = 40;
const runLengthUnit = 100;
const opensGroup = (statement: string) => /^subgraph\b/.test(statement) || statement.endsWith("{");
const closesGroup = (statement: string) => statement === "end" || statement.startsWith("}");

// What a plain statement or link of a kind costs in a flowchart's links, as measured in the desktop program:
// messages and events are drawn in rows without a layout, while states, classes and blocks take more of it and
// the kinds laid out by a force simulation more still. A kind not measured costs what a flowchart does.
const kindCosts: Record<string, number> = {
  sequenceDiagram: 0.3,
  timeline: 0.6,
  erDiagram: 0.85,
  stateDiagram: 1.2,
  "stateDiagram-v2": 1.2,
  classDiagram: 1.2,
  "block-beta": 1.2,
  block: 1.2,
  kanban: 1.2,
  "architecture-beta": 1.5,
  mindmap: 1.75,
  C4Context: 2,
  C4Container: 2,
  C4Component: 2,
  C4Dynamic: 2,
  C4Deployment: 2,
};
const wrappedTextKinds = new Set(["graph", "flowchart", "flowchart-elk"]);

function diagramKind(text: string): string {
  const body = text.replace(/^---\n[\s\S]*?\n---\n/, "");
  const kind = body.split("\n").find((line) => line.trim() !== "" && !line.trim().startsWith("%%"));
  return kind?.trim().split(/\s/)[0] ?? "";
}

// The most statements, links or weight of a kind that the page draws.
function kindLimit(kind: string): number {
  return Math.floor(maxDiagramWeight / (kindCosts[kind] ?? 1));
}

function diagramWeight(text: string, kind: string): number {
  const textCost = wrappedTextKinds.has(kind) ? 0.1 : 1;
  let weight = 0;
  let depth = 0;
  for (const statement of diagramStatements(text)) {
    const runs = statement.split(runPattern).map((run) => Math.max(0, run.trim().length - freeRunLength));
    const nesting = 1 + Math.max(0, depth - 1) / 4;
    const texts = runs.reduce((sum, over) => sum + (over / runLengthUnit) ** 2, 0);
    if (closesGroup(statement)) {
      depth = Math.max(0, depth - 1);
      continue;
    }
    weight += nesting * (Math.max(1, countDiagramLinks(statement)) + textCost * texts);
    if (opensGroup(statement)) depth += 1;
  }
  return Math.round(weight);
}

export function prepareDiagramSource(chart: string, serverOrigin: string | null): DiagramSource {
  const text = withoutOutsideImages(withoutSettings(chart), serverOrigin);
  if (text.length > maxDiagramTextSize) {
    return { ok: false, message: `The diagram is longer than ${maxDiagramTextSize} characters.` };
  }
  const kind = diagramKind(text);
  const limit = kindLimit(kind);
  const links = countDiagramLinks(text);
  if (links > limit) {
    return { ok: false, message: `The diagram has ${links} links; at most ${limit} are drawn.` };
  }
  const statements = countDiagramStatements(text);
  if (statements > limit) {
    return { ok: false, message: `The diagram has ${statements} statements; at most ${limit} are drawn.` };
  }
  const weight = diagramWeight(text, kind);
  if (weight > limit) {
    return {
      ok: false,
      message: `The diagram has ${statements} ${statements === 1 ? "statement" : "statements"}, which with their links, text and nesting count as ${weight}; at most ${limit} are drawn.`,
    };
  }
  return { ok: true, text };
}
