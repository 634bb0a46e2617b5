// Long lists drawn in a window: the rows near what their scroll pane shows, with gaps that stand for
// the rest, so that a list of thousands costs what is on screen. Rows are measured as drawn, so they
// may differ in height and change it (a folder row that opens holds its children).
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type Key } from "react";

// Lists up to this long are drawn whole.
export const windowedListThreshold = 200;
// Rows drawn beyond the view after a scroll that left every drawn row behind.
const jumpOverscan = 2;
// How long after its last scroll event a scroll counts as ended, and the rows around the view follow.
export const scrollEndMs = 150;

export type WindowSlot = { kind: "row"; index: number; key: Key } | { kind: "gap"; key: string; size: number };

export type WindowedRows = {
  // The leading gap, the list's first element once it is long enough for a window: where the list
  // starts in its pane.
  anchorRef: (element: HTMLElement | null) => void;
  // Rows and gaps in order; in a window the first slot is the leading gap.
  slots: WindowSlot[];
  // Put on each drawn row together with `data-index` (the slot's index).
  rowRef: (element: HTMLElement | null) => void;
};

type RowWindow = { first: number; last: number };

export type WindowedRowsOptions<T> = {
  items: readonly T[];
  keyOf: (item: T) => Key;
  estimateSize: number;
  overscan?: number;
};

// The nearest ancestor that scrolls the element.
export function scrollParentOf(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if (overflow === "auto" || overflow === "scroll" || overflow === "overlay") return parent;
  }
  return null;
}

// A fractional height: whole pixels would add up to a drift over thousands of rows.
function measuredHeight(element: Element, entry?: ResizeObserverEntry): number {
  return entry?.borderBoxSize?.[0]?.blockSize ?? element.getBoundingClientRect().height;
}

// The height most measured rows have. Rows not drawn yet are placed at it: when a fast scroll jumps
// to rows never drawn, rows placed at a guess that differs from what they measure would each move the
// scroll and lay the list out again as they are measured, several times a frame.
class RowHeights {
  private readonly sizes = new Map<Key, number>();
  private readonly counts = new Map<number, number>();
  private common: number | null = null;

  record(key: Key, size: number): void {
    const before = this.sizes.get(key);
    if (before === size) return;
    this.sizes.set(key, size);
    if (before !== undefined) this.counts.set(before, this.counts.get(before)! - 1);
    const count = (this.counts.get(size) ?? 0) + 1;
    this.counts.set(size, count);
    if (this.common === null || count > this.counts.get(this.common)!) this.common = size;
    else if (before === this.common) this.common = mostCounted(this.counts);
  }

  get mostCommon(): number | null {
    return this.common;
  }
}

function mostCounted(counts: Map<number, number>): number | null {
  let best: number | null = null;
  for (const [size, count] of counts) if (best === null || count > counts.get(best)!) best = size;
  return best;
}

export function useWindowedRows<T>({
  items,
  keyOf,
  estimateSize,
  overscan = 12,
}: WindowedRowsOptions<T>): WindowedRows {
  const windowed = items.length > windowedListThreshold;
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  // Not looked for yet (undefined), none (null: nothing scrolls the list, so all of it is drawn), or the pane.
  const [pane, setPane] = useState<HTMLElement | null | undefined>(undefined);
  const [margin, setMargin] = useState(0);
  const anchorRef = useCallback((element: HTMLElement | null) => setAnchor(element), []);

  useLayoutEffect(() => {
    if (windowed && anchor) setPane(scrollParentOf(anchor));
  }, [anchor, windowed]);

  // Where the list starts in the pane's content; what lies above it may change size without a scroll.
  useLayoutEffect(() => {
    if (!anchor || !pane) return;
    const update = () => {
      const next = anchor.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop;
      setMargin((current) => (Math.abs(current - next) < 0.5 ? current : next));
    };
    update();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(update);
    observer.observe(pane);
    for (const child of pane.children) observer.observe(child);
    return () => observer.disconnect();
  }, [anchor, pane]);

  // The row that holds the focus stays drawn while it is scrolled away, so that the focus and the
  // keyboard's place in the list are not lost with it.
  const drawnRows = useRef(new Map<Element, Key>());
  const focusedKey = useRef<Key | null>(null);
  useEffect(() => {
    if (!pane) return;
    const onFocus = (event: FocusEvent) => {
      focusedKey.current = null;
      for (const [element, key] of drawnRows.current)
        if (event.target instanceof Node && element.contains(event.target)) focusedKey.current = key;
    };
    pane.ownerDocument.addEventListener("focusin", onFocus);
    return () => pane.ownerDocument.removeEventListener("focusin", onFocus);
  }, [pane]);

  const heights = useRef<RowHeights | null>(null);
  heights.current ??= new RowHeights();
  const [rowEstimate, setRowEstimate] = useState(estimateSize);
  const measureRow = (element: Element, entry?: ResizeObserverEntry) => {
    const size = measuredHeight(element, entry);
    const item = items[Number((element as HTMLElement).dataset.index)];
    if (item === undefined) return size;
    heights.current!.record(keyOf(item), size);
    const common = heights.current!.mostCommon;
    if (common !== null && common !== rowEstimate) setRowEstimate(common);
    return size;
  };
  const estimateRow = useCallback(() => rowEstimate, [rowEstimate]);
  // A key function of its own for each list and estimate: the virtualizer places every row afresh when it
  // changes (and only then, not for a new estimate alone).
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const rowKey = useCallback((index: number) => keyOf(items[index]!), [items, keyOf, rowEstimate]);

  // The first and last row of the window last drawn. A scroll that leaves all of it behind (a fling, a
  // drag of the scrollbar) draws only the rows that show and the next few: rows around them, drawn for a
  // slow scroll to show at once, would be left behind by the next such frame too. They follow once the
  // scroll is slow again or ends.
  const drawnWindow = useRef<RowWindow | null>(null);
  const nextWindow = useRef<RowWindow | null>(null);
  useLayoutEffect(() => {
    drawnWindow.current = nextWindow.current;
  });
  const rangeExtractor = (range: Range) => {
    const drawn = drawnWindow.current;
    const jumped = drawn !== null && (range.startIndex > drawn.last || range.endIndex < drawn.first);
    const indexes = defaultRangeExtractor(
      jumped ? { ...range, overscan: Math.min(range.overscan, jumpOverscan) } : range,
    );
    nextWindow.current = indexes.length > 0 ? { first: indexes[0]!, last: indexes.at(-1)! } : null;
    const key = focusedKey.current;
    if (key === null) return indexes;
    const focused = items.findIndex((item) => keyOf(item) === key);
    if (focused < 0 || indexes.includes(focused)) return indexes;
    return focused < (indexes[0] ?? 0) ? [focused, ...indexes] : [...indexes, focused];
  };

  // The list reads the virtualizer afresh on every render; nothing memoizes what it returns.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    enabled: windowed && Boolean(pane),
    count: items.length,
    getScrollElement: () => pane ?? null,
    estimateSize: estimateRow,
    getItemKey: rowKey,
    overscan,
    scrollMargin: margin,
    rangeExtractor,
    measureElement: measureRow,
    isScrollingResetDelay: scrollEndMs,
  });

  const virtualItems = virtualizer.getVirtualItems();
  const measure = virtualizer.measureElement;
  const rowRef = useCallback(
    (element: HTMLElement | null) => {
      if (!element) return;
      for (const [drawn] of drawnRows.current) if (!drawn.isConnected) drawnRows.current.delete(drawn);
      const item = items[Number(element.dataset.index)];
      if (item !== undefined) drawnRows.current.set(element, keyOf(item));
      measure(element);
    },
    [items, keyOf, measure],
  );

  const start = { kind: "gap" as const, key: "gap:start", size: 0 };
  if (!windowed || pane === null) {
    const slots: WindowSlot[] = windowed ? [start] : [];
    items.forEach((item, index) => slots.push({ kind: "row", index, key: keyOf(item) }));
    return { anchorRef, slots, rowRef: noMeasure };
  }
  // The leading gap keeps its key, so that the anchor stays one element as the window moves.
  const slots: WindowSlot[] = [start];
  let end = margin;
  for (const item of virtualItems) {
    const gap = Math.max(0, item.start - end);
    if (slots.length === 1) start.size = gap;
    else slots.push({ kind: "gap", key: `gap:${item.index}`, size: gap });
    slots.push({ kind: "row", index: item.index, key: item.key as Key });
    end = item.end;
  }
  slots.push({ kind: "gap", key: "gap:end", size: Math.max(0, margin + virtualizer.getTotalSize() - end) });
  return { anchorRef, slots, rowRef };
}

function noMeasure() {}
