// One WebSocket of either stream: numbered server frames passed through the
// injected faults, a log of the frames both ways, and the shared
// authenticate-first handshake.

import type { WebSocket } from "ws";
import type { FaultRegistry, StreamFault, StreamKind } from "./faults.js";
import { frameText } from "./slicedJson.js";

export interface FrameRecord {
  seq: number;
  stream: StreamKind;
  socket: string;
  direction: "in" | "out";
  frame: unknown;
  fault: string | null;
  time: string;
}

const FRAMES_KEPT = 5000;

export class FrameLog {
  private records: FrameRecord[] = [];
  private nextSeq = 1;

  add(record: Omit<FrameRecord, "seq" | "time">): void {
    this.records.push({ ...record, seq: this.nextSeq++, time: new Date().toISOString() });
    // Bounded so a long-running test server does not grow without end; cut back in batches, since each cut
    // moves every record kept.
    if (this.records.length >= 2 * FRAMES_KEPT) this.records.splice(0, this.records.length - FRAMES_KEPT);
  }

  list(): FrameRecord[] {
    return this.records.slice(-FRAMES_KEPT);
  }

  clear(): void {
    this.records = [];
  }
}

export interface SessionEnv {
  faults: FaultRegistry | null;
  frames: FrameLog | null;
  /** Called before each frame goes out, so that no frame tells of a change a kill could still lose; throws when it cannot. */
  beforeSend?: () => void;
  /** How many saves have been refused (their changes taken back) so far. */
  refusedSaves?: () => number;
}

const REORDER_HOLD_MS = 1000;
/** A fragment of a frame sent in pieces is sent once it has grown to this. */
const FRAGMENT_CHARS = 64 * 1024;
// Not JSON, JSON that is no object, an envelope without payload, and a bare terminal event.
const MALFORMED_FRAMES = [
  "{not json",
  "42",
  JSON.stringify({ type: "chat.event", event_type: "answer_delta", conversation_id: "x", turn_id: "x" }),
  JSON.stringify({ type: "done" }),
];

export class StreamSession {
  private sentCount = 0;
  private closed = false;
  private chain: Promise<void> = Promise.resolve();
  private held: { frame: Record<string, unknown>; timer: NodeJS.Timeout } | null = null;
  /** The refused saves counted when each frame was queued. */
  private readonly marks = new WeakMap<object, number>();
  private readonly closeListeners: (() => void)[] = [];
  /** The user id once the socket has authenticated. */
  userId: string | null = null;

  constructor(
    readonly ws: WebSocket,
    readonly kind: StreamKind,
    readonly id: string,
    private readonly env: SessionEnv,
  ) {
    ws.on("close", () => {
      this.closed = true;
      if (this.held) clearTimeout(this.held.timer);
      for (const listener of this.closeListeners) listener();
    });
  }

  get isOpen(): boolean {
    return !this.closed && this.ws.readyState === this.ws.OPEN;
  }

  onClose(listener: () => void): void {
    this.closeListeners.push(listener);
  }

  /** Logs an incoming frame and reports whether a drop fault ends the socket here. */
  receive(frame: unknown): boolean {
    this.env.frames?.add({ stream: this.kind, socket: this.id, direction: "in", frame, fault: null });
    const type = typeof frame === "object" && frame !== null ? (frame as Record<string, unknown>).type : undefined;
    if (typeof type !== "string") return false;
    const fault = this.env.faults?.takeForIncoming(this.kind, type) ?? null;
    if (!fault) return false;
    this.applyDrop(fault);
    return true;
  }

  /** Sends one frame; `answers` names the client frame type an ack answers. */
  send(frame: Record<string, unknown>, answers: string | null = null): void {
    if (this.closed) return;
    this.sentCount += 1;
    this.marks.set(frame, this.env.refusedSaves?.() ?? 0);
    const fault =
      this.env.faults?.takeForOutgoing({ stream: this.kind, index: this.sentCount, frame, answers }) ?? null;
    this.chain = this.chain.then(() => this.deliver(frame, fault));
  }

  close(code: number, reason: string): void {
    if (this.closed) return;
    this.chain = this.chain.then(() => {
      if (!this.closed) this.ws.close(code, reason);
    });
  }

  private async deliver(frame: Record<string, unknown>, fault: StreamFault | null): Promise<void> {
    if (this.closed) return;
    switch (fault?.action) {
      case undefined:
        await this.write(frame, null);
        return;
      case "drop":
        this.log(frame, "drop");
        this.applyDrop(fault);
        return;
      case "withhold_ack":
        this.log(frame, "withhold_ack");
        return;
      case "duplicate":
        await this.write(frame, null);
        await this.write(frame, "duplicate");
        return;
      case "delay":
        await new Promise((resolve) => setTimeout(resolve, fault.delayMs ?? 0));
        await this.write(frame, "delay");
        return;
      case "malformed":
        // Text a client cannot read as a frame goes out first; the frame itself follows unharmed.
        for (const garbage of MALFORMED_FRAMES) {
          if (this.ws.readyState === this.ws.OPEN) this.ws.send(garbage);
        }
        await this.write(frame, "malformed");
        return;
      case "reorder":
        this.flushHeld();
        this.held = { frame, timer: setTimeout(() => this.flushHeld(), REORDER_HOLD_MS) };
        return;
    }
  }

  private write(frame: Record<string, unknown>, fault: string | null): void | Promise<void> {
    if (this.closed || this.ws.readyState !== this.ws.OPEN) return;
    try {
      this.env.beforeSend?.();
      // A save refused since the frame was queued may have taken back the change it tells of.
      if ((this.marks.get(frame) ?? 0) !== (this.env.refusedSaves?.() ?? 0)) throw new Error("taken back");
    } catch {
      // Unsaved, so unsaid: the client reconnects and is replayed what the server kept.
      this.ws.terminate();
      return;
    }
    const text = frameText(frame);
    if (typeof text === "string") {
      this.sent(text, frame, fault);
      return;
    }
    // The frames after it on this socket wait in the chain; the server's other work goes on between its pieces.
    return this.sendFragments(text).then((whole) => {
      if (!whole) return;
      this.log(frame, fault);
      if (fault === null) this.flushHeld();
    });
  }

  /** Sends the pieces as the fragments of one message, one fragment per turn of the event loop; false if cut off. */
  private async sendFragments(pieces: Generator<string>): Promise<boolean> {
    let fragment = "";
    for (const piece of pieces) {
      fragment += piece;
      if (fragment.length < FRAGMENT_CHARS) continue;
      if (!this.isOpen) return false;
      this.ws.send(fragment, { fin: false });
      fragment = "";
      await new Promise((resolve) => setImmediate(resolve));
    }
    if (!this.isOpen) return false;
    this.ws.send(fragment, { fin: true });
    return true;
  }

  private sent(text: string, frame: Record<string, unknown>, fault: string | null): void {
    this.ws.send(text);
    this.log(frame, fault);
    // A held frame goes out right after the frame that overtook it.
    if (fault === null) this.flushHeld();
  }

  private flushHeld(): void {
    const held = this.held;
    if (!held) return;
    this.held = null;
    clearTimeout(held.timer);
    void this.write(held.frame, "reorder");
  }

  private log(frame: unknown, fault: string | null): void {
    this.env.frames?.add({ stream: this.kind, socket: this.id, direction: "out", frame, fault });
  }

  private applyDrop(fault: StreamFault): void {
    this.closed = true;
    if (fault.closeCode !== undefined) this.ws.close(fault.closeCode, fault.closeReason ?? "");
    else this.ws.terminate();
  }
}
