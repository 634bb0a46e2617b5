// The rows of one folder level, shared by the file tree and the reader's folder view: the folders and
// the files between them as runs, and runs longer than a screenful drawn in a window.
import { Fragment, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { scrollParentOf, useWindowedRows, windowedListThreshold } from "../shared/useWindowedRows";
import { isFolderEntry, visibleRowRange, type RowRange } from "./fileAreaRules";
import type { KnowledgeTreeEntry } from "./knowledgeRecords";

// Runs of file rows longer than this are drawn in a window around what the scroll pane shows.
const windowedRunLength = 200;
const windowOverscan = 30;
const jumpOverscan = 2;
const estimatedRowHeight = 30;

type Entry = Pick<KnowledgeTreeEntry, "path" | "type">;
type Part<T> = { kind: "folders" | "files"; nodes: T[] };

// The level's nodes in order, as runs of folders and runs of files.
function partsOf<T extends Entry>(nodes: readonly T[]): Part<T>[] {
  const parts: Part<T>[] = [];
  for (const node of nodes) {
    const kind = isFolderEntry(node) ? "folders" : "files";
    const last = parts.at(-1);
    if (last?.kind === kind) last.nodes.push(node);
    else parts.push({ kind, nodes: [node] });
  }
  return parts;
}

// What a folder row in a window puts on its <li>, so that its drawn height (an open folder holds its
// children) replaces the estimate.
export type MeasuredRow = { ref: (element: HTMLElement | null) => void; index: number };

const pathOf = (node: Entry) => node.path;

type RunProps<T> = { nodes: readonly T[]; renderFile: (node: T) => ReactNode };

// A long run of file rows (one <li> each): the rows near the scroll pane's view, between two spacers
// that stand for the rest, so that opening and scrolling a folder of thousands of files costs what is
// on screen.
function WindowedFileRun<T extends Entry>({ nodes, renderFile }: RunProps<T>) {
  const topRef = useRef<HTMLLIElement>(null);
  const [rowHeight, setRowHeight] = useState(estimatedRowHeight);
  const [range, setRange] = useState<RowRange>({ start: 0, end: Math.min(nodes.length, 2 * windowOverscan) });

  useLayoutEffect(() => {
    const top = topRef.current;
    if (!top) return;
    const pane = scrollParentOf(top);
    const update = () => {
      const paneBox = pane?.getBoundingClientRect() ?? { top: 0, height: window.innerHeight };
      const offset = top.getBoundingClientRect().top - paneBox.top;
      const shown = visibleRowRange(offset, paneBox.height, rowHeight, nodes.length, jumpOverscan);
      setRange((current) => {
        // A scroll past every drawn row (a fling, a drag of the scrollbar) draws only the rows that show
        // and the next few; the rows around them follow with the next slower step.
        const jumped = shown.start >= current.end || shown.end <= current.start;
        const next = jumped ? shown : visibleRowRange(offset, paneBox.height, rowHeight, nodes.length, windowOverscan);
        return current.start === next.start && current.end === next.end ? current : next;
      });
    };
    update();
    const target: HTMLElement | Window = pane ?? window;
    target.addEventListener("scroll", update, { passive: true });
    // A folder opening or closing above the run moves it without a scroll; the pane's content then
    // changes size.
    const resize = new ResizeObserver(update);
    if (pane) {
      resize.observe(pane);
      for (const child of pane.children) resize.observe(child);
    }
    return () => {
      target.removeEventListener("scroll", update);
      resize.disconnect();
    };
  }, [nodes.length, rowHeight]);

  // The spacers use the height the drawn rows really have.
  useLayoutEffect(() => {
    const top = topRef.current;
    const drawn = range.end - range.start;
    if (!top || drawn === 0) return;
    let height = 0;
    let row = top.nextElementSibling;
    for (let index = 0; index < drawn && row instanceof HTMLElement; index += 1, row = row.nextElementSibling)
      height += row.offsetHeight;
    const measured = height / drawn;
    if (measured > 0 && Math.abs(measured - rowHeight) > 0.5) setRowHeight(measured);
  }, [range, rowHeight]);

  return (
    <>
      <li ref={topRef} role="presentation" style={{ height: range.start * rowHeight }} />
      {nodes.slice(range.start, range.end).map((node) => (
        <Fragment key={node.path}>{renderFile(node)}</Fragment>
      ))}
      <li role="presentation" style={{ height: (nodes.length - range.end) * rowHeight }} />
    </>
  );
}

// A long run of folder rows in a window; folder rows differ in height, so each is measured as drawn.
function WindowedFolderRun<T extends Entry>({
  nodes,
  renderFolder,
}: Pick<FolderLevelRowsProps<T>, "nodes" | "renderFolder">) {
  const { anchorRef, slots, rowRef } = useWindowedRows({
    items: nodes,
    keyOf: pathOf,
    estimateSize: estimatedRowHeight,
  });
  return slots.map((slot, index) =>
    slot.kind === "gap" ? (
      <li key={slot.key} ref={index === 0 ? anchorRef : undefined} role="presentation" style={{ height: slot.size }} />
    ) : (
      <Fragment key={slot.key}>{renderFolder(nodes[slot.index]!, { ref: rowRef, index: slot.index })}</Fragment>
    ),
  );
}

export type FolderLevelRowsProps<T> = {
  nodes: readonly T[];
  // One <li> per folder, given `row` when it is drawn in a window.
  renderFolder: (node: T, row: MeasuredRow | null) => ReactNode;
  // One <li> per file; a memoized row keeps a long run cheap to render again.
  renderFile: (node: T) => ReactNode;
};

// Rows drawn whole sit in one flat list keyed by path, so that a row keeps its element (and the focus)
// when runs before it change.
export function FolderLevelRows<T extends Entry>({ nodes, renderFolder, renderFile }: FolderLevelRowsProps<T>) {
  const parts = useMemo(() => partsOf(nodes), [nodes]);
  return parts.flatMap((part, index) => {
    if (part.kind === "folders")
      return part.nodes.length > windowedListThreshold
        ? [<WindowedFolderRun key={`folders:${index}`} nodes={part.nodes} renderFolder={renderFolder} />]
        : part.nodes.map((node) => <Fragment key={node.path}>{renderFolder(node, null)}</Fragment>);
    return part.nodes.length > windowedRunLength
      ? [<WindowedFileRun key={`run:${index}`} nodes={part.nodes} renderFile={renderFile} />]
      : part.nodes.map((node) => <Fragment key={node.path}>{renderFile(node)}</Fragment>);
  });
}
