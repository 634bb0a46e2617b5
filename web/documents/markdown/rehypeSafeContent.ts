// Tree steps around the sanitizer: address schemes made comparable for it (it compares them case-sensitively,
// browsers do not), authored inline styles cut down to presentation, and the renderer's address check.
import { defaultUrlTransform } from "react-markdown";
import { inPageImagePattern } from "./markdownText";
import { filterStyle } from "./safeStyle";

type HastNode = {
  type: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
};

function eachElement(node: HastNode, visit: (element: HastNode & { properties: Record<string, unknown> }) => void) {
  if (node.type === "element" && node.properties) visit(node as HastNode & { properties: Record<string, unknown> });
  for (const child of node.children ?? []) eachElement(child, visit);
}

const urlProperties = ["href", "src", "cite", "longDesc"];
const leadingScheme = /^[A-Za-z][A-Za-z0-9+.-]*:/;

// " HTTPS://a" is "https://a" to a browser: blanks around an address are dropped and its scheme is lower-cased.
export function normalizeUrlScheme(url: string): string {
  const trimmed = url.trim();
  return trimmed.replace(leadingScheme, (scheme) => scheme.toLowerCase());
}

export function rehypeNormalizeUrlSchemes() {
  return (tree: HastNode) =>
    eachElement(tree, (element) => {
      for (const key of urlProperties) {
        const value = element.properties[key];
        if (typeof value === "string") element.properties[key] = normalizeUrlScheme(value);
      }
    });
}

export function rehypeSafeStyles() {
  return (tree: HastNode) =>
    eachElement(tree, (element) => {
      const style = element.properties.style;
      if (style === undefined) return;
      const kept = typeof style === "string" ? filterStyle(style) : "";
      if (kept) element.properties.style = kept;
      else delete element.properties.style;
    });
}

// The renderer's own address check keeps web and mail addresses; image sources may also be in-page data.
export function messageUrlTransform(url: string, key: string): string {
  if (key === "src" && inPageImagePattern.test(url.trim())) return url.trim();
  return defaultUrlTransform(url);
}
