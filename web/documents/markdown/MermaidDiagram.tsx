// One diagram block: rendered by the lazily loaded diagram renderer, expandable into the viewer.
import { Maximize2 } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import type { SessionState } from "../../shared/session";
import { useSession } from "../../shared/useSession";
import { withoutOutsideReferences } from "./diagramSvg";
import { MermaidViewer } from "./MermaidViewer";
import { loadMermaid } from "./mermaidLoader";
import { prepareDiagramSource } from "./mermaidSource";
import { mermaidSettings } from "./mermaidTheme";
import { useDocumentTheme } from "./useDocumentTheme";

type DiagramState =
  | { status: "loading" }
  | { status: "rendered"; svg: string; bind?: (element: Element) => void }
  | { status: "error"; message: string };

// A result belongs to one chart, theme and instance; anything else still shows as loading.
type KeyedState = { key: string; state: DiagramState };

let renderCounter = 0;

const selectServerOrigin = (state: SessionState) => state.configuredBaseUrl;

function nextDiagramId(instanceId: string): string {
  renderCounter += 1;
  return `korvane-mermaid-${instanceId.replace(/[^A-Za-z0-9_-]/g, "")}-${renderCounter}`;
}

function errorText(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return message ? `Unable to render Mermaid diagram: ${message}` : "Unable to render Mermaid diagram.";
}

export function MermaidDiagram({ chart }: { chart: string }) {
  const instanceId = useId();
  const theme = useDocumentTheme();
  const serverOrigin = useSession(selectServerOrigin);
  const renderKey = `${instanceId}\u0000${theme}\u0000${chart}`;
  const [result, setResult] = useState<KeyedState | null>(null);
  const state: DiagramState = result?.key === renderKey ? result.state : { status: "loading" };
  const [expanded, setExpanded] = useState(false);
  const frameRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let current = true;
    const id = nextDiagramId(instanceId);
    const setState = (next: DiagramState) => setResult({ key: renderKey, state: next });
    (async () => {
      try {
        const source = prepareDiagramSource(chart, serverOrigin);
        if (!source.ok) throw new Error(source.message);
        const mermaid = await loadMermaid();
        mermaid.initialize(mermaidSettings(theme, id));
        const result = await mermaid.render(id, source.text);
        const svg = withoutOutsideReferences(result.svg, serverOrigin);
        if (current) setState({ status: "rendered", svg, bind: result.bindFunctions });
      } catch (error) {
        // The renderer leaves its scratch element behind when parsing fails.
        document.getElementById(`d${id}`)?.remove();
        if (current) setState({ status: "error", message: errorText(error) });
      }
    })();
    return () => {
      current = false;
    };
  }, [chart, instanceId, theme, renderKey, serverOrigin]);

  const bind = state.status === "rendered" ? state.bind : undefined;
  useEffect(() => {
    if (!bind) return;
    const frame = requestAnimationFrame(() => {
      if (frameRef.current) bind(frameRef.current);
    });
    return () => cancelAnimationFrame(frame);
  }, [bind]);

  if (state.status === "loading")
    return <div className="mermaid-diagram mermaid-diagram--loading">Rendering diagram…</div>;
  if (state.status === "error") {
    return (
      <div className="mermaid-diagram mermaid-diagram--error">
        <p className="mermaid-diagram-error" role="alert">
          {state.message}
        </p>
        <pre>
          <code>{chart}</code>
        </pre>
      </div>
    );
  }
  return (
    <div className="mermaid-diagram">
      <div className="mermaid-diagram-frame" ref={frameRef} dangerouslySetInnerHTML={{ __html: state.svg }} />
      <button
        type="button"
        className="mermaid-diagram-expand"
        aria-label="Expand Mermaid diagram"
        title="Expand Mermaid diagram"
        onClick={() => setExpanded(true)}
      >
        <Maximize2 size={14} aria-hidden />
      </button>
      {expanded ? <MermaidViewer svg={state.svg} onClose={() => setExpanded(false)} /> : null}
    </div>
  );
}
