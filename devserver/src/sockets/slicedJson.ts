// Frames that carry a long list (a conversation's every message) are encoded and sent a slice of the list at a
// time, as the fragments of one message: the server has one thread, and every other answer waits while it
// encodes or copies one large text.

/** Items per slice: a few milliseconds of encoding. */
const SLICE = 500;
/** How deep into a frame a sliced list is looked for (frame, payload, conversation, its list). */
const DEPTH = 4;

/** A list encoded a slice at a time when its frame is sent: its first `length` items, each through `encode`. */
export class SlicedList<T> {
  constructor(
    private readonly items: readonly T[],
    private readonly encode: (item: T) => unknown,
    private readonly length = items.length,
  ) {}

  /** The items, all at once: for whatever encodes the frame whole (the frame log). */
  toJSON(): unknown[] {
    return this.items.slice(0, this.length).map((item) => this.encode(item));
  }

  /** The list's JSON text in pieces, a slice of items each, encoded as each is asked for. */
  *pieces(): Generator<string> {
    yield "[";
    for (let at = 0; at < this.length; at += SLICE) {
      const slice: string[] = [];
      for (let index = at; index < Math.min(at + SLICE, this.length); index += 1) {
        slice.push(JSON.stringify(this.encode(this.items[index]!)));
      }
      yield `${at > 0 ? "," : ""}${slice.join(",")}`;
    }
    yield "]";
  }
}

function holdsSliced(value: unknown, depth: number): boolean {
  if (value instanceof SlicedList) return true;
  if (typeof value !== "object" || value === null || Array.isArray(value) || depth === 0) return false;
  return Object.values(value).some((item) => holdsSliced(item, depth - 1));
}

function* piecesOf(value: unknown, depth: number): Generator<string> {
  if (value instanceof SlicedList) {
    yield* value.pieces();
    return;
  }
  if (!holdsSliced(value, depth)) {
    yield JSON.stringify(value);
    return;
  }
  let first = true;
  yield "{";
  for (const [key, item] of Object.entries(value as object)) {
    if (item === undefined || typeof item === "function") continue;
    yield `${first ? "" : ","}${JSON.stringify(key)}:`;
    first = false;
    yield* piecesOf(item, depth - 1);
  }
  yield "}";
}

/** The frame's JSON text: whole, or, when it holds a sliced list, in pieces that together are the same text. */
export function frameText(frame: Record<string, unknown>): string | Generator<string> {
  return holdsSliced(frame, DEPTH) ? piecesOf(frame, DEPTH) : JSON.stringify(frame);
}
