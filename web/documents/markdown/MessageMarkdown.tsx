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
import { markdownView, nextMarkdownView, plainPieces, settledMarkdownView, type MarkdownView } from "./growingMarkdown";
import { MermaidDiagram } from "./MermaidDiagram";
import {
  authoredCitationTarget,
  isLoadableImage,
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

function MarkdownPre({ node, children, ...rest }: PreProps) {
  const chart = diagramSource(node as HastElement | undefined);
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
const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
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

// A piece of a growing text that is not rendered yet: a block of its own, laid out alone.
const PlainPiece = memo(function PlainPiece({ text }: { text: string }) {
  return <div>{text}</div>;
});

// How long a growing text stays unchanged before what it holds beyond its last render is rendered too.
const settleDelayMs = 250;

function useMarkdownView(text: string): MarkdownView {
  const [view, setView] = useState(() => markdownView(text));
  const next = nextMarkdownView(view, text);
  if (next !== view) setView(next);
  const pending = next.rendered.length < next.text.length;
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
  const { prepared, blocks } = view;
  const links = useMemo<LinkContext>(
    () => ({
      citations: citations ?? [],
      sources: prepared.sources,
      onCitationClick: onCitationClick as LinkContext["onCitationClick"],
      onWikiLinkClick,
    }),
    [citations, prepared.sources, onCitationClick, onWikiLinkClick],
  );
  const plain = plainPieces(view);
  // The line end between blocks is the one the whole text's tree holds between them.
  return (
    <div className="message-content">
      <MarkdownLinkContext.Provider value={links}>
        {blocks.map((block, index) => (
          <Fragment key={index}>
            {index > 0 && "\n"}
            <MarkdownBlock text={block} />
          </Fragment>
        ))}
      </MarkdownLinkContext.Provider>
      {plain.length > 0 && (
        <div className="message-plain-text">
          {plain.map((piece, index) => (
            <PlainPiece key={index} text={piece} />
          ))}
        </div>
      )}
    </div>
  );
}
