// The rich view of an assistant message or Markdown document: GFM, raw HTML (sanitized), wiki links,
// citation chips and diagram blocks.
import {
  createContext,
  Fragment,
  memo,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ComponentPropsWithoutRef,
  type ReactNode,
} from "react";
import Markdown, { type Components, type ExtraProps } from "react-markdown";
import rehypeRaw from "rehype-raw";
import rehypeSanitize from "rehype-sanitize";
import remarkGfm from "remark-gfm";
import type { SessionState } from "../../shared/session";
import { useSession } from "../../shared/useSession";
import {
  markdownView,
  maxGrowingTail,
  nextMarkdownView,
  pendingRender,
  plainPieces,
  settledMarkdownView,
  splitPlainText,
  type MarkdownPiece,
  type MarkdownView,
} from "./growingMarkdown";
import { MermaidDiagram } from "./MermaidDiagram";
import {
  authoredCitationTarget,
  isLoadableImage,
  openDiagramCode,
  parseCitationNumbers,
  readSchemeLink,
  safeDecode,
  safeLinkHref,
  type AuthoredSource,
} from "./markdownText";
import { messageSanitizeSchema } from "./messageSanitizeSchema";
import { messageUrlTransform, rehypeNormalizeUrlSchemes, rehypeSafeStyles } from "./rehypeSafeContent";
import { remarkWikiCitations } from "./remarkWikiCitations";
import "./MessageMarkdown.css";

export type CitationSource = { citationIndex?: number | null };

export type MessageMarkdownProps<Source extends CitationSource = CitationSource> = {
  text: string;
  citations?: readonly Source[];
  onCitationClick?: (citationNumber: number, source: Source) => void;
  onWikiLinkClick?: (target: string) => void;
};

type LinkContext = {
  citations: readonly CitationSource[];
  sources: AuthoredSource[];
  onCitationClick?: (citationNumber: number, source: CitationSource) => void;
  onWikiLinkClick?: (target: string) => void;
};

// Callbacks and citations reach the link renderers through context, so new callbacks do not rebuild the tree.
const MarkdownLinkContext = createContext<LinkContext>({ citations: [], sources: [] });

function citationSourceFor(citations: readonly CitationSource[], citationNumber: number): CitationSource | undefined {
  return citations.find((source) => source.citationIndex === citationNumber) ?? citations[citationNumber - 1];
}

function CitationChip({ citationNumber }: { citationNumber: number }) {
  const { citations, sources, onCitationClick, onWikiLinkClick } = useContext(MarkdownLinkContext);
  const source = citationSourceFor(citations, citationNumber);
  const label = String(citationNumber);
  if (source && onCitationClick) {
    return (
      <button type="button" className="citation-link" onClick={() => onCitationClick(citationNumber, source)}>
        {label}
      </button>
    );
  }
  const authored = sources.find((entry) => entry.index === citationNumber);
  const target = authored ? authoredCitationTarget(authored) : { kind: "none" as const };
  if (target.kind === "url") {
    return (
      <a className="citation-link" href={target.href} target="_blank" rel="noreferrer noopener">
        {label}
      </a>
    );
  }
  if (target.kind === "wiki" && onWikiLinkClick) {
    return (
      <button type="button" className="citation-link" onClick={() => onWikiLinkClick(target.target)}>
        {label}
      </button>
    );
  }
  return <span className="citation-link citation-link--static">{label}</span>;
}

function WikiLink({ target, children }: { target: string | null; children: ReactNode }) {
  const { onWikiLinkClick } = useContext(MarkdownLinkContext);
  if (target === null || !onWikiLinkClick) return <>{children}</>;
  return (
    <button type="button" className="wiki-link" title={target} onClick={() => onWikiLinkClick(target)}>
      {children}
    </button>
  );
}

// The renderer's tree node must not reach the DOM as an attribute.
function withoutNode<T extends ExtraProps>(props: T): Omit<T, "node"> {
  const copy = { ...props };
  delete copy.node;
  return copy;
}

type AnchorProps = ComponentPropsWithoutRef<"a"> & ExtraProps;

function MarkdownLink(props: AnchorProps) {
  const { href, children, ...rest } = withoutNode(props);
  const scheme = readSchemeLink(href);
  if (scheme?.kind === "wiki") return <WikiLink target={safeDecode(scheme.payload)}>{children}</WikiLink>;
  if (scheme?.kind === "citation") {
    const numbers = parseCitationNumbers(safeDecode(scheme.payload) ?? "");
    return (
      <>
        {numbers.map((citationNumber) => (
          <CitationChip key={citationNumber} citationNumber={citationNumber} />
        ))}
      </>
    );
  }
  return (
    <a {...rest} href={safeLinkHref(href)} target="_blank" rel="noreferrer noopener">
      {children}
    </a>
  );
}

type ImageProps = ComponentPropsWithoutRef<"img"> & ExtraProps;

const selectServerOrigin = (state: SessionState) => state.configuredBaseUrl;

// An image from elsewhere is not fetched: its alt text (or address) is a link the user may open.
function MarkdownImage(props: ImageProps) {
  const { className, alt, ...rest } = withoutNode(props);
  const serverOrigin = useSession(selectServerOrigin);
  if (!isLoadableImage(rest.src, serverOrigin)) {
    return (
      <a className="message-image-link" href={safeLinkHref(rest.src)} target="_blank" rel="noreferrer noopener">
        {alt || rest.src}
      </a>
    );
  }
  const classes = [className, "message-image"].filter(Boolean).join(" ");
  return <img {...rest} alt={alt ?? ""} className={classes} />;
}

type HastElement = {
  type: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: HastElement[];
  value?: string;
};

const diagramClassPattern = /^language-(?:mermaid|mmd)$/;

function diagramSource(node: HastElement | undefined): string | null {
  const code = node?.children?.find((child) => child.type === "element");
  if (!code || code.tagName !== "code") return null;
  const classes = code.properties?.className;
  const list = Array.isArray(classes) ? classes.map(String) : typeof classes === "string" ? classes.split(/\s+/) : [];
  if (!list.some((name) => diagramClassPattern.test(name))) return null;
  const text = (code.children ?? []).map((child) => (child.type === "text" ? (child.value ?? "") : "")).join("");
  return text.replace(/\n$/, "");
}

type PreProps = ComponentPropsWithoutRef<"pre"> & ExtraProps;

// The code of the diagram whose fence the last block of a growing text leaves open: it is drawn once its block
// has ended (or the text settles), not again with every change of it.
const OpenDiagramContext = createContext<string | null>(null);

function MarkdownPre({ node, children, ...rest }: PreProps) {
  const open = useContext(OpenDiagramContext);
  const chart = diagramSource(node as HastElement | undefined);
  if (chart !== null && open !== null && chart.trimEnd() === open.trimEnd()) {
    return <div className="mermaid-diagram mermaid-diagram--loading">Rendering diagram…</div>;
  }
  if (chart !== null) return <MermaidDiagram chart={chart} />;
  return <pre {...rest}>{children}</pre>;
}

type TableProps = ComponentPropsWithoutRef<"table"> & ExtraProps;

function MarkdownTable(props: TableProps) {
  const rest = withoutNode(props);
  return (
    <div className="message-table-wrap">
      <table {...rest} />
    </div>
  );
}

// The text of a growing block since its last render, shown where the block's text ends (see `rehypeGrowingEnd`);
// `spaced`: the block's text ended in white space, which the parse drops at the end of a paragraph but not in code.
type GrowingEndText = { text: string; spaced: boolean };

const GrowingEndContext = createContext<GrowingEndText>({ text: "", spaced: false });

function GrowingEnd({ className }: { className?: string }) {
  const { text, spaced } = useContext(GrowingEndContext);
  if (!text) return null;
  return <>{spaced && className !== "code" ? ` ${text}` : text}</>;
}

const growingEndTag = "growing-end";

const components = {
  a: MarkdownLink,
  img: MarkdownImage,
  pre: MarkdownPre,
  table: MarkdownTable,
  [growingEndTag]: GrowingEnd,
} as Components;

// Elements whose last child may hold the end of the block's text; any other (inline) element ends before it.
const textContainers = new Set([
  ..."p li ul ol blockquote table thead tbody tfoot tr td th h1 h2 h3 h4 h5 h6 div dl dt dd details summary".split(" "),
]);

// Marks where a block's text ends, so that text not parsed yet joins it there: in the same paragraph, list item,
// cell or line of code, rather than in a block of its own. It draws nothing unless it is given text.
function rehypeGrowingEnd() {
  return (tree: HastElement) => {
    let node = tree;
    for (;;) {
      const children = node.children ?? [];
      let last = children.length - 1;
      while (last >= 0 && children[last]!.type === "text" && !children[last]!.value?.trim()) last -= 1;
      const child = children[last];
      const code = child?.tagName === "code" && node.tagName === "pre";
      if (child?.type !== "element" || !(textContainers.has(child.tagName ?? "") || code || child.tagName === "pre"))
        break;
      node = child;
    }
    const inCode = node.tagName === "code";
    const properties = inCode ? { className: ["code"] } : {};
    const marker: HastElement = { type: "element", tagName: growingEndTag, properties, children: [] };
    const children = (node.children ??= []);
    const end = children.at(-1);
    // A code block's text ends with a line end of the renderer's own, after the code's last line.
    if (inCode && end?.type === "text" && end.value?.endsWith("\n")) {
      children.splice(-1, 1, { type: "text", value: end.value.slice(0, -1) }, marker, { type: "text", value: "\n" });
    } else {
      children.push(marker);
    }
  };
}

// remark-gfm builds its parser's extensions afresh whenever a processor is set up, which the renderer does for every
// render of a block (a growing answer's last block renders with every frame): built once here, and handed to each.
type PluginData = Record<string, unknown[] | undefined>;
const gfmData: PluginData = {};
(remarkGfm as (this: unknown) => void).call({ data: () => gfmData });
function remarkGfmOnce(this: { data: () => unknown }) {
  const data = this.data() as PluginData;
  for (const [key, extensions] of Object.entries(gfmData)) data[key] = [...(data[key] ?? []), ...(extensions ?? [])];
}

const remarkPlugins = [remarkGfmOnce, remarkWikiCitations];
// Raw HTML joins the tree first, so that the sanitizer sees all of it.
const rehypePlugins = [
  rehypeRaw,
  rehypeNormalizeUrlSchemes,
  [rehypeSanitize, messageSanitizeSchema],
  rehypeSafeStyles,
  rehypeGrowingEnd,
] as NonNullable<Parameters<typeof Markdown>[0]["rehypePlugins"]>;

// Without a "<" a text holds no raw HTML, and the pass that parses it again as HTML would change nothing.
const rehypePluginsWithoutHtml = rehypePlugins.filter((plugin) => plugin !== rehypeRaw);

// A block keeps its rendered tree while its text stays the same.
const ParsedBlock = memo(function ParsedBlock({ text }: { text: string }) {
  return (
    <Markdown
      remarkPlugins={remarkPlugins}
      rehypePlugins={text.includes("<") ? rehypePlugins : rehypePluginsWithoutHtml}
      components={components}
      urlTransform={messageUrlTransform}
    >
      {text}
    </Markdown>
  );
});

const noGrowingEnd: GrowingEndText = { text: "", spaced: false };

// `growing`: the last block of a text that may still grow; `end`: the text after it not rendered yet, which joins
// its last line.
const MarkdownBlock = memo(function MarkdownBlock({
  text,
  growing = false,
  end = noGrowingEnd,
}: {
  text: string;
  growing?: boolean;
  end?: GrowingEndText;
}) {
  return (
    <OpenDiagramContext.Provider value={growing ? openDiagramCode(text) : null}>
      <GrowingEndContext.Provider value={end}>
        <ParsedBlock text={text} />
      </GrowingEndContext.Provider>
    </OpenDiagramContext.Provider>
  );
});

// Characters a line of plain text holds in the chat column, for a first guess of a piece's height.
const plainLineGuess = 100;

// A piece of a growing text that is not rendered yet: a block of its own, laid out alone, and only once it comes
// near the view (see MessageMarkdown.css); until then it stands at a guess of its height.
const PlainPiece = memo(function PlainPiece({ text }: { text: string }) {
  const lines = Math.max(1, Math.ceil(text.length / plainLineGuess));
  return <div style={{ containIntrinsicBlockSize: `auto ${lines}lh` }}>{text}</div>;
});

// `start`: where the pieces start in the text; a piece is known by its own start, which stays while the text
// before it is rendered a step at a time.
function PlainText({ pieces, start = 0 }: { pieces: string[]; start?: number }) {
  const starts = pieces.reduce<number[]>((list, _piece, index) => {
    list.push(index === 0 ? start : list[index - 1]! + pieces[index - 1]!.length);
    return list;
  }, []);
  return (
    <div className="message-plain-text">
      {pieces.map((piece, index) => (
        <PlainPiece key={starts[index]} text={piece} />
      ))}
    </div>
  );
}

// The line end between blocks is the one the whole text's tree holds between them. `growing`: the piece ends a
// text that may still grow; `end`: the text after it, not rendered yet, that joins its last block.
function pieceElements(piece: MarkdownPiece, growing = false, end = noGrowingEnd): ReactNode[] {
  if (piece.plain) return [<PlainText key={`plain-${piece.firstBlock}`} pieces={piece.plain} />];
  return piece.blocks.map((block, offset) => {
    const index = piece.firstBlock + offset;
    const last = offset === piece.blocks.length - 1;
    return (
      <Fragment key={index}>
        {index > 0 && "\n"}
        <MarkdownBlock text={block} growing={growing && last} end={last ? end : noGrowingEnd} />
      </Fragment>
    );
  });
}

// The text not rendered yet after a rendered piece, as its last block shows it: the rest of the line that piece
// ends in, and the lines after it, shown plain below (without the line end that starts them).
function splitGrowingEnd(tail: MarkdownPiece | null, plain: string): { end: GrowingEndText; after: string } {
  if (!tail || tail.plain || tail.blocks.length === 0 || plain === "" || tail.source.endsWith("\n"))
    return { end: noGrowingEnd, after: plain };
  const lineEnd = plain.indexOf("\n");
  const spaced = /[ \t]$/.test(tail.source);
  if (lineEnd < 0) return { end: { text: plain, spaced }, after: "" };
  return { end: { text: plain.slice(0, lineEnd), spaced }, after: plain.slice(lineEnd + 1) };
}

const noPlainText: string[] = [];
const oneEmptyGroup: MarkdownPiece[][] = [[]];

// A group of a message's pieces, drawn again only when it changes: the last one, with the unfinished piece and the
// text not rendered yet.
const PieceGroup = memo(function PieceGroup({
  pieces,
  tail,
  end,
  plain,
  plainKey,
  plainStart,
  growing,
}: {
  pieces: MarkdownPiece[];
  tail: MarkdownPiece | null;
  end: GrowingEndText;
  plain: string[];
  plainKey: string;
  plainStart: number;
  growing: boolean;
}) {
  const elements = pieces.flatMap((piece) => pieceElements(piece));
  if (tail) elements.push(...pieceElements(tail, growing, end));
  if (plain.length > 0) elements.push(<PlainText key={plainKey} pieces={plain} start={plainStart} />);
  return <>{elements}</>;
});

// How long a growing text stays unchanged before what it holds beyond its last render is rendered too.
const settleDelayMs = 250;

function useMarkdownView(text: string): MarkdownView {
  const [view, setView] = useState(() => markdownView(text));
  const next = nextMarkdownView(view, text);
  if (next !== view) setView(next);
  const pending = pendingRender(next);
  // A long text shown as it is renders its next step as soon as the page has had its turn.
  const delay = next.opening ? 0 : settleDelayMs;
  useEffect(() => {
    if (!pending) return;
    const timer = setTimeout(() => setView((current) => settledMarkdownView(current)), delay);
    return () => clearTimeout(timer);
  }, [pending, delay, text, next.renderedLength]);
  return next;
}

const noCitations: readonly CitationSource[] = [];

export function MessageMarkdown<Source extends CitationSource = CitationSource>({
  text,
  citations,
  onCitationClick,
  onWikiLinkClick,
}: MessageMarkdownProps<Source>) {
  const view = useMarkdownView(text);
  const { sources } = view;
  // The links call the latest callbacks, so that new callbacks (a new render of the message) leave the context
  // as it is: a new context value would draw every block of the message again.
  const callbacks = useRef({ onCitationClick, onWikiLinkClick });
  useLayoutEffect(() => {
    callbacks.current = { onCitationClick, onWikiLinkClick };
  });
  const citationClicks = Boolean(onCitationClick);
  const wikiClicks = Boolean(onWikiLinkClick);
  const citationList = citations && citations.length > 0 ? citations : noCitations;
  const links = useMemo<LinkContext>(
    () => ({
      citations: citationList,
      sources,
      onCitationClick: citationClicks
        ? (citationNumber, source) => callbacks.current.onCitationClick?.(citationNumber, source as Source)
        : undefined,
      onWikiLinkClick: wikiClicks ? (target) => callbacks.current.onWikiLinkClick?.(target) : undefined,
    }),
    [citationList, sources, citationClicks, wikiClicks],
  );
  const { end, after } = splitGrowingEnd(view.tail, view.tail ? view.text.slice(view.plainStart) : "");
  const plain = view.tail ? splitPlainText(after) : plainPieces(view);
  const plainStart = view.text.length - plain.reduce((sum, piece) => sum + piece.length, 0);
  // A tail shown plain keeps its element when the text settles and it stays plain, too long to parse.
  const plainKey = view.tail || view.opening ? "plain" : `plain-${view.completedBlocks}`;
  const groups = view.groups.length > 0 ? view.groups : oneEmptyGroup;
  const last = groups.length - 1;
  const long = groups.length > 1 || (view.growing && view.text.length > maxGrowingTail);
  return (
    <div className={long ? "message-content message-content--long" : "message-content"}>
      <MarkdownLinkContext.Provider value={links}>
        {groups.map((pieces, index) => (
          <PieceGroup
            key={index}
            pieces={pieces}
            tail={index === last ? view.tail : null}
            end={index === last ? end : noGrowingEnd}
            plain={index === last ? plain : noPlainText}
            // Only the last group shows plain text: the others keep their props, so they are not drawn again.
            plainKey={index === last ? plainKey : ""}
            plainStart={index === last ? plainStart : 0}
            growing={index === last && !view.settled}
          />
        ))}
      </MarkdownLinkContext.Provider>
    </div>
  );
}
