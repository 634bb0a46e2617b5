// The rich view of an assistant message or Markdown document: GFM, raw HTML (sanitized), wiki links,
// citation chips and diagram blocks.
import {
  createContext,
  Fragment,
  memo,
  useContext,
  useEffect,
  useMemo,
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
  nextMarkdownView,
  pendingRender,
  plainPieces,
  settledMarkdownView,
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

const components: Components = { a: MarkdownLink, img: MarkdownImage, pre: MarkdownPre, table: MarkdownTable };

const remarkPlugins = [remarkGfm, remarkWikiCitations];
// Raw HTML joins the tree first, so that the sanitizer sees all of it.
const rehypePlugins = [
  rehypeRaw,
  rehypeNormalizeUrlSchemes,
  [rehypeSanitize, messageSanitizeSchema],
  rehypeSafeStyles,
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

// `growing`: the last block of a text that may still grow.
const MarkdownBlock = memo(function MarkdownBlock({ text, growing = false }: { text: string; growing?: boolean }) {
  return (
    <OpenDiagramContext.Provider value={growing ? openDiagramCode(text) : null}>
      <ParsedBlock text={text} />
    </OpenDiagramContext.Provider>
  );
});

// A piece of a growing text that is not rendered yet: a block of its own, laid out alone.
const PlainPiece = memo(function PlainPiece({ text }: { text: string }) {
  return <div>{text}</div>;
});

function PlainText({ pieces }: { pieces: string[] }) {
  return (
    <div className="message-plain-text">
      {pieces.map((piece, index) => (
        <PlainPiece key={index} text={piece} />
      ))}
    </div>
  );
}

// The line end between blocks is the one the whole text's tree holds between them. `growing`: the piece ends a
// text that may still grow.
function pieceElements(piece: MarkdownPiece, growing = false): ReactNode[] {
  if (piece.plain) return [<PlainText key={`plain-${piece.firstBlock}`} pieces={piece.plain} />];
  return piece.blocks.map((block, offset) => {
    const index = piece.firstBlock + offset;
    return (
      <Fragment key={index}>
        {index > 0 && "\n"}
        <MarkdownBlock text={block} growing={growing && offset === piece.blocks.length - 1} />
      </Fragment>
    );
  });
}

const noPlainText: string[] = [];
const oneEmptyGroup: MarkdownPiece[][] = [[]];

// A group of a message's pieces, drawn again only when it changes: the last one, with the unfinished piece and the
// text not rendered yet.
const PieceGroup = memo(function PieceGroup({
  pieces,
  tail,
  plain,
  growing,
}: {
  pieces: MarkdownPiece[];
  tail: MarkdownPiece | null;
  plain: string[];
  growing: boolean;
}) {
  const elements = pieces.flatMap((piece) => pieceElements(piece));
  if (tail) elements.push(...pieceElements(tail, growing));
  if (plain.length > 0) elements.push(<PlainText key="plain" pieces={plain} />);
  return <>{elements}</>;
});

// How long a growing text stays unchanged before what it holds beyond its last render is rendered too.
const settleDelayMs = 250;

function useMarkdownView(text: string): MarkdownView {
  const [view, setView] = useState(() => markdownView(text));
  const next = nextMarkdownView(view, text);
  if (next !== view) setView(next);
  const pending = pendingRender(next);
  useEffect(() => {
    if (!pending) return;
    const timer = setTimeout(() => setView((current) => settledMarkdownView(current)), settleDelayMs);
    return () => clearTimeout(timer);
  }, [pending, text]);
  return next;
}

export function MessageMarkdown<Source extends CitationSource = CitationSource>({
  text,
  citations,
  onCitationClick,
  onWikiLinkClick,
}: MessageMarkdownProps<Source>) {
  const view = useMarkdownView(text);
  const { sources } = view;
  const links = useMemo<LinkContext>(
    () => ({
      citations: citations ?? [],
      sources,
      onCitationClick: onCitationClick as LinkContext["onCitationClick"],
      onWikiLinkClick,
    }),
    [citations, sources, onCitationClick, onWikiLinkClick],
  );
  const plain = plainPieces(view);
  const groups = view.groups.length > 0 ? view.groups : oneEmptyGroup;
  const last = groups.length - 1;
  return (
    <div className={groups.length > 1 ? "message-content message-content--long" : "message-content"}>
      <MarkdownLinkContext.Provider value={links}>
        {groups.map((pieces, index) => (
          <PieceGroup
            key={index}
            pieces={pieces}
            tail={index === last ? view.tail : null}
            plain={index === last ? plain : noPlainText}
            growing={index === last && !view.settled}
          />
        ))}
      </MarkdownLinkContext.Provider>
    </div>
  );
}
