// Markdown tree step: wiki tokens and citation numbers in text become links of the page's two hash schemes.
import { citationHref, tokenizeText, wikiHref } from "./markdownText";

type MdNode = {
  type: string;
  value?: string;
  url?: string;
  children?: MdNode[];
};

// Code and existing links keep their text as written.
const opaqueTypes = new Set(["code", "inlineCode", "link", "linkReference", "html"]);

function linkNode(url: string, text: string): MdNode {
  return { type: "link", url, children: [{ type: "text", value: text }] };
}

function expandText(value: string): MdNode[] {
  const nodes: MdNode[] = [];
  for (const token of tokenizeText(value)) {
    if (token.kind === "text") {
      if (token.value) nodes.push({ type: "text", value: token.value });
    } else if (token.kind === "wiki") {
      nodes.push(linkNode(wikiHref(token.target), token.label));
    } else {
      nodes.push(linkNode(citationHref(token.numbers), token.numbers.join(", ")));
    }
  }
  return nodes;
}

// Inside a block quote every line end of a text becomes a hard line break.
function withHardBreaks(nodes: MdNode[]): MdNode[] {
  const result: MdNode[] = [];
  for (const node of nodes) {
    if (node.type !== "text" || !node.value?.includes("\n")) {
      result.push(node);
      continue;
    }
    node.value.split("\n").forEach((part, index) => {
      if (index > 0) result.push({ type: "break" });
      if (part) result.push({ type: "text", value: part });
    });
  }
  return result;
}

function transform(node: MdNode, inQuote: boolean): void {
  if (!node.children) return;
  const quote = inQuote || node.type === "blockquote";
  const children: MdNode[] = [];
  for (const child of node.children) {
    if (child.type === "text") {
      const expanded = expandText(child.value ?? "");
      children.push(...(quote ? withHardBreaks(expanded) : expanded));
      continue;
    }
    if (!opaqueTypes.has(child.type)) transform(child, quote);
    children.push(child);
  }
  node.children = children;
}

export function remarkWikiCitations() {
  return (tree: MdNode) => {
    transform(tree, false);
  };
}
