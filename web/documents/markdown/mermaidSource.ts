// A diagram's source as the page lets the renderer see it: without the parts that change the renderer's settings
// (those are the page's) or load images from elsewhere, and only when it is small enough to draw without holding the
// page up.
import { isLoadableImage } from "./markdownText";

// The renderer's own text limit, and a fifth of its link limit (500) for links and for statements: in the desktop
// program the renderer's layout takes 3 to 7 ms of the main thread per link or box (a mind map's 14), so that 500 of
// them would hold the page for seconds.
export const maxDiagramTextSize = 50_000;
export const maxDiagramEdges = 100;
export const maxDiagramStatements = 100;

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

// What a statement costs the renderer, in plain statements. Its texts (labels, messages, notes: the runs between a
// statement's links and brackets) are measured as they are laid out, at a cost that grows faster than their length:
// a 300-character message costs a sequence diagram what eight short ones do, a 1,000-character one what ninety do.
// Kinds laid out by a force simulation cost more per statement, and so do statements nested two or more groups deep
// (subgraphs, composite states, namespaces), which are laid out once for each group around them.
const runPattern = new RegExp(`${linkPattern.source}|[[\\](){}|:;"]`);
const freeRunLength = 40;
const runLengthUnit = 100;
const kindWeights: Record<string, number> = { mindmap: 3, "architecture-beta": 1.5 };
const opensGroup = (statement: string) => /^subgraph\b/.test(statement) || statement.endsWith("{");
const closesGroup = (statement: string) => statement === "end" || statement.startsWith("}");

function diagramKind(text: string): string {
  const body = text.replace(/^---\n[\s\S]*?\n---\n/, "");
  const kind = body.split("\n").find((line) => line.trim() !== "" && !line.trim().startsWith("%%"));
  return kind?.trim().split(/\s/)[0] ?? "";
}

function diagramWeight(text: string): number {
  const kind = kindWeights[diagramKind(text)] ?? 1;
  let weight = 0;
  let depth = 0;
  for (const statement of diagramStatements(text)) {
    const runs = statement.split(runPattern).map((run) => Math.max(0, run.trim().length - freeRunLength));
    const nesting = 1 + Math.max(0, depth - 1) / 4;
    weight += kind * nesting * (1 + runs.reduce((sum, over) => sum + (over / runLengthUnit) ** 2, 0));
    if (opensGroup(statement)) depth += 1;
    else if (closesGroup(statement)) depth = Math.max(0, depth - 1);
  }
  return Math.round(weight);
}

export function prepareDiagramSource(chart: string, serverOrigin: string | null): DiagramSource {
  const text = withoutOutsideImages(withoutSettings(chart), serverOrigin);
  if (text.length > maxDiagramTextSize) {
    return { ok: false, message: `The diagram is longer than ${maxDiagramTextSize} characters.` };
  }
  const links = countDiagramLinks(text);
  if (links > maxDiagramEdges) {
    return { ok: false, message: `The diagram has ${links} links; at most ${maxDiagramEdges} are drawn.` };
  }
  const statements = countDiagramStatements(text);
  if (statements > maxDiagramStatements) {
    return {
      ok: false,
      message: `The diagram has ${statements} statements; at most ${maxDiagramStatements} are drawn.`,
    };
  }
  const weight = diagramWeight(text);
  if (weight > maxDiagramStatements) {
    return {
      ok: false,
      message: `The diagram has ${statements} statements, which with their text count as ${weight}; at most ${maxDiagramStatements} are drawn.`,
    };
  }
  return { ok: true, text };
}
