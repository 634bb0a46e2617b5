// Diagram renderer settings for the page's light and dark themes.
import { maxDiagramEdges, maxDiagramTextSize } from "./mermaidSource";

export type DocumentTheme = "light" | "dark";

type Palette = Record<string, string>;

function spread(groups: [string[], string][]): Palette {
  const palette: Palette = {};
  for (const [names, colour] of groups) for (const name of names) palette[name] = colour;
  return palette;
}

const groups = (light: boolean): [string[], string][] => [
  [["background"], light ? "#fbfcf8" : "#1b1b1f"],
  [["mainBkg"], light ? "#ffffff" : "#26262d"],
  [["secondBkg", "secondaryColor", "activationBkgColor"], light ? "#f7f8f5" : "#2d2d34"],
  [["primaryColor", "actorBkg", "labelBoxBkgColor"], light ? "#ffffff" : "#26262d"],
  [
    ["primaryTextColor", "textColor", "actorTextColor", "signalTextColor", "noteTextColor", "labelTextColor"],
    light ? "#222922" : "#f4f4f5",
  ],
  [
    ["primaryBorderColor", "clusterBorder", "actorBorder", "labelBoxBorderColor", "activationBorderColor"],
    light ? "#d8ddd3" : "#44444e",
  ],
  [["tertiaryColor", "clusterBkg", "edgeLabelBackground"], light ? "#f2f4f0" : "#24242a"],
  [["lineColor", "actorLineColor", "signalColor"], light ? "#6b7168" : "#9a9aa3"],
  [["noteBkgColor"], light ? "#fff8d8" : "#332f22"],
  [["noteBorderColor"], light ? "#d8c27a" : "#6f6645"],
  [["loopTextColor"], light ? "#687165" : "#b4b4bd"],
];

export const mermaidPalettes: Record<DocumentTheme, Palette> = {
  light: spread(groups(true)),
  dark: spread(groups(false)),
};

const nodeShapes = [
  "rect",
  "circle",
  "ellipse",
  "polygon",
  "path.basic",
  ".node rect",
  ".node circle",
  ".node ellipse",
  ".node polygon",
  ".node path",
  ".architecture-service",
  ".actor",
  ".classGroup rect",
  ".er.entityBox",
  ".mindmap-node rect",
  ".mindmap-node path",
  ".commit",
];

// The base theme leaves some shapes light on a dark page; these rules force the dark palette onto them.
export function darkDiagramCss(id: string): string {
  const scope = (selectors: string[]) => selectors.map((selector) => `#${id} ${selector}`).join(", ");
  return [
    `${scope(nodeShapes)} { fill: #26262d !important; stroke: #44444e !important; }`,
    `${scope([".cluster rect", ".node .label-container", ".node-bkg"])} { fill: #24242a !important; stroke: #44444e !important; }`,
    `${scope([".labelBkg", ".edgeLabel rect", ".edgeLabel", ".label rect"])} { background-color: #24242a !important; fill: #24242a !important; }`,
    `${scope(["text", "tspan", ".label", ".nodeLabel", ".edgeLabel", "foreignObject div", "foreignObject span"])} { color: #f4f4f5 !important; fill: #f4f4f5 !important; }`,
    `${scope([".edgePath .path", ".flowchart-link", "line", ".messageLine0", ".messageLine1", ".relation", ".arrowheadPath", "marker path", ".marker"])} { stroke: #9a9aa3 !important; }`,
    `${scope(["marker path", ".arrowheadPath", ".marker"])} { fill: #9a9aa3 !important; }`,
  ].join("\n");
}

// Settings a diagram's own directives may not change, should one reach the renderer.
const fixedSettings = [
  "secure",
  "securityLevel",
  "startOnLoad",
  "maxTextSize",
  "maxEdges",
  "suppressErrorRendering",
  "theme",
  "themeVariables",
  "themeCSS",
  "darkMode",
  "fontFamily",
];

export function mermaidSettings(theme: DocumentTheme, id: string) {
  return {
    startOnLoad: false,
    securityLevel: "strict" as const,
    secure: fixedSettings,
    maxTextSize: maxDiagramTextSize,
    maxEdges: maxDiagramEdges,
    theme: "base" as const,
    themeVariables: mermaidPalettes[theme],
    ...(theme === "dark" ? { themeCSS: darkDiagramCss(id) } : {}),
  };
}
