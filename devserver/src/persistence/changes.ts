// Which parts of the workspace changed since the last save, found without
// looking at the rest of it. The state's maps are replaced by TrackedMaps,
// which hand out their records behind proxies: a write anywhere inside a
// record, however deep, notes the map, the record's key and the path written.
// A save then encodes only those paths, so its cost follows the change and not
// the size of the workspace.

/** A place written to: one record of a map, or one path inside it (empty: the record itself). */
export interface Touch {
  field: string;
  key: string;
  path: string[];
}

function touchId(field: string, key: string, path: readonly string[]): string {
  return JSON.stringify([field, key, ...path]);
}

export class ChangeRecorder {
  private touches = new Map<string, Touch>();
  private removals: { field: string; key: string }[] = [];

  get pending(): boolean {
    return this.touches.size > 0 || this.removals.length > 0;
  }

  touch(field: string, key: string, path: string[]): void {
    const id = touchId(field, key, path);
    if (!this.touches.has(id)) this.touches.set(id, { field, key, path });
  }

  /** The record left its map; what was noted of it before no longer counts, and a new record of that key comes after the others. */
  removed(field: string, key: string): void {
    const prefix = touchId(field, key, []).slice(0, -1);
    for (const id of this.touches.keys()) {
      if (id.startsWith(prefix) && (id.length === prefix.length + 1 || id[prefix.length] === ",")) {
        this.touches.delete(id);
      }
    }
    this.removals.push({ field, key });
  }

  /** What was noted since the last call, in order; a path under another noted path is left out. */
  take(): { removals: { field: string; key: string }[]; touches: Touch[] } {
    const touches = [...this.touches.values()].filter(
      ({ field, key, path }) => !path.some((_, length) => this.touches.has(touchId(field, key, path.slice(0, length)))),
    );
    const removals = this.removals;
    this.touches = new Map();
    this.removals = [];
    return { removals, touches };
  }

  clear(): void {
    this.take();
  }
}

interface Place {
  map: TrackedMap<unknown>;
  key: string;
  path: string[];
}

function isRecord(value: unknown): value is object {
  if (typeof value !== "object" || value === null) return false;
  if (Array.isArray(value)) return true;
  const prototype = Object.getPrototypeOf(value) as unknown;
  return prototype === Object.prototype || prototype === null;
}

const rawOf = new WeakMap<object, object>();
const views = new WeakMap<object, { proxy: object; place: Place }>();

/** `value` without the proxies this module put on it, at any depth. */
export function unwrap<T>(value: T): T {
  if (typeof value !== "object" || value === null) return value;
  const raw = (rawOf.get(value) ?? value) as Record<string, unknown>;
  if (isRecord(raw)) {
    for (const [name, item] of Object.entries(raw)) {
      if (typeof item === "object" && item !== null && (rawOf.has(item) || isRecord(item))) {
        const plain = unwrap(item);
        if (plain !== item) raw[name] = plain;
      }
    }
  }
  return raw as T;
}

function samePlace(a: Place, b: Place): boolean {
  return (
    a.map === b.map && a.key === b.key && a.path.length === b.path.length && a.path.every((s, i) => s === b.path[i])
  );
}

/** The path written, or the whole record when `target` is no longer where its proxy was made (an array shifted under it). */
function writtenPath(place: Place, target: object, name: string): string[] | null {
  let at: unknown = place.map.raw(place.key);
  if (at === undefined) return null;
  for (const step of place.path) {
    if (typeof at !== "object" || at === null) return [];
    at = (at as Record<string, unknown>)[step];
  }
  return at === target ? [...place.path, name] : [];
}

function view<T>(value: T, place: Place): T {
  if (!isRecord(value)) return value;
  const known = views.get(value);
  if (known && samePlace(known.place, place)) return known.proxy as T;
  const note = (target: object, name: string) => {
    const path = writtenPath(place, target, name);
    if (path) place.map.recorder.touch(place.map.field, place.key, path);
  };
  const proxy = new Proxy(value, {
    get(target, name) {
      const item = Reflect.get(target, name) as unknown;
      if (typeof name === "symbol" || typeof item !== "object" || item === null) return item;
      // Maps and sets are not seen into: one handed out counts as written.
      if (item instanceof Map || item instanceof Set) {
        note(target, name);
        return item;
      }
      return view(item, { ...place, path: [...place.path, name] });
    },
    set(target, name, item) {
      const done = Reflect.set(target, name, unwrap(item));
      if (typeof name === "string") note(target, name);
      return done;
    },
    deleteProperty(target, name) {
      const done = Reflect.deleteProperty(target, name);
      if (typeof name === "string") note(target, name);
      return done;
    },
    defineProperty(target, name, descriptor) {
      const done = Reflect.defineProperty(target, name, { ...descriptor, value: unwrap(descriptor.value) });
      if (typeof name === "string") note(target, name);
      return done;
    },
  });
  rawOf.set(proxy, value);
  views.set(value, { proxy, place });
  return proxy as T;
}

/** A map whose every write, and every write inside a record it hands out, is noted in `recorder`. */
export class TrackedMap<V> extends Map<string, V> {
  private tracking = false;

  constructor(
    readonly field: string,
    readonly recorder: ChangeRecorder,
    entries: Iterable<[string, V]> = [],
  ) {
    super();
    for (const [key, value] of entries) super.set(key, value);
    this.tracking = true;
  }

  /** The record as stored, not behind a proxy: for encoding it. */
  raw(key: string): V | undefined {
    return super.get(key);
  }

  override get(key: string): V | undefined {
    return view(super.get(key), { map: this as TrackedMap<unknown>, key, path: [] });
  }

  override set(key: string, value: V): this {
    super.set(key, unwrap(value));
    if (this.tracking) this.recorder.touch(this.field, key, []);
    return this;
  }

  override delete(key: string): boolean {
    const had = super.delete(key);
    if (had) this.recorder.removed(this.field, key);
    return had;
  }

  override clear(): void {
    for (const key of [...super.keys()]) this.delete(key);
  }

  override *entries(): MapIterator<[string, V]> {
    for (const key of super.keys()) yield [key, this.get(key)!];
  }

  override *values(): MapIterator<V> {
    for (const key of super.keys()) yield this.get(key)!;
  }

  override [Symbol.iterator](): MapIterator<[string, V]> {
    return this.entries();
  }

  override forEach(callback: (value: V, key: string, map: Map<string, V>) => void, thisArg?: unknown): void {
    for (const [key, value] of this.entries()) callback.call(thisArg, value, key, this);
  }

  /** Puts back a record as the file holds it (undefined: none), noting nothing: the file has it already. */
  putBack(key: string, value: V | undefined): void {
    if (value === undefined) super.delete(key);
    else super.set(key, value);
  }

  /** Puts the records in the order of `keys`, which name each of them once: a record put back goes back to its place. */
  reorder(keys: Iterable<string>): void {
    const records = new Map(super.entries());
    super.clear();
    for (const key of keys) super.set(key, records.get(key)!);
  }

  /** Every record as stored, for a whole snapshot. */
  *rawEntries(): IterableIterator<[string, V]> {
    yield* super.entries();
  }
}
