// Faults that tests inject into the WebSocket streams.
//
// A fault selects server frames on any socket of its stream (by the frame's
// 1-based index on its socket, by fields of the frame, or, for acks, by the
// client frame type being acknowledged) or, for drops, a client frame type.
// The first socket on which the selection holds gets the fault; it is used up
// after `times` uses (default 1), or never when sticky.

export type StreamKind = "chat" | "knowledge";

export type FaultAction = "drop" | "duplicate" | "reorder" | "withhold_ack" | "delay" | "malformed";

export interface StreamFaultOptions {
  stream?: StreamKind | "*";
  action: FaultAction;
  atFrame?: number;
  match?: Record<string, string | number | boolean | null>;
  onClientFrame?: string;
  ackFor?: string;
  delayMs?: number;
  closeCode?: number;
  closeReason?: string;
  times?: number;
  sticky?: boolean;
}

export interface StreamFault extends StreamFaultOptions {
  id: string;
  stream: StreamKind | "*";
  remaining: number;
}

export interface OutgoingFrame {
  stream: StreamKind;
  index: number;
  frame: Record<string, unknown>;
  answers: string | null;
}

const ACTIONS: FaultAction[] = ["drop", "duplicate", "reorder", "withhold_ack", "delay", "malformed"];

export function validateFaultOptions(raw: unknown): StreamFaultOptions {
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) throw new Error("a fault must be an object");
  const spec = raw as Record<string, unknown>;
  if (!ACTIONS.includes(spec.action as FaultAction)) throw new Error(`action must be one of ${ACTIONS.join(", ")}`);
  if (spec.stream !== undefined && !["chat", "knowledge", "*"].includes(spec.stream as string)) {
    throw new Error('stream must be "chat", "knowledge" or "*"');
  }
  const positive = (key: string) => {
    const value = spec[key];
    if (value !== undefined && (!Number.isInteger(value) || (value as number) < 1)) {
      throw new Error(`${key} must be a positive integer`);
    }
  };
  positive("atFrame");
  positive("times");
  if (spec.onClientFrame !== undefined && spec.action !== "drop") throw new Error("onClientFrame applies to drop only");
  if (spec.action === "delay" && typeof spec.delayMs !== "number") throw new Error("delay needs delayMs");
  if (spec.match !== undefined && (typeof spec.match !== "object" || spec.match === null)) {
    throw new Error("match must be an object of frame fields");
  }
  return spec as unknown as StreamFaultOptions;
}

export class FaultRegistry {
  private faults: StreamFault[] = [];
  private nextId = 1;

  add(spec: StreamFaultOptions): StreamFault {
    const fault: StreamFault = {
      ...spec,
      id: `fault_${this.nextId++}`,
      stream: spec.stream ?? "*",
      remaining: spec.sticky ? Number.POSITIVE_INFINITY : (spec.times ?? 1),
    };
    this.faults.push(fault);
    return fault;
  }

  list(): StreamFault[] {
    return this.faults.map((fault) => ({ ...fault }));
  }

  remove(id: string): boolean {
    const before = this.faults.length;
    this.faults = this.faults.filter((fault) => fault.id !== id);
    return this.faults.length !== before;
  }

  clear(): void {
    this.faults = [];
  }

  /** The fault that applies to a server frame about to be sent, used up by one. */
  takeForOutgoing(outgoing: OutgoingFrame): StreamFault | null {
    return this.take((fault) => fault.onClientFrame === undefined && selectsOutgoing(fault, outgoing), outgoing.stream);
  }

  /** A drop fault triggered by a client frame type. */
  takeForIncoming(stream: StreamKind, type: string): StreamFault | null {
    return this.take((fault) => fault.action === "drop" && fault.onClientFrame === type, stream);
  }

  private take(predicate: (fault: StreamFault) => boolean, stream: StreamKind): StreamFault | null {
    const fault = this.faults.find(
      (candidate) => (candidate.stream === "*" || candidate.stream === stream) && predicate(candidate),
    );
    if (!fault) return null;
    fault.remaining -= 1;
    if (fault.remaining <= 0) this.faults = this.faults.filter((candidate) => candidate !== fault);
    return fault;
  }
}

function selectsOutgoing(fault: StreamFault, outgoing: OutgoingFrame): boolean {
  if (fault.atFrame !== undefined && fault.atFrame !== outgoing.index) return false;
  if (fault.match) {
    for (const [key, value] of Object.entries(fault.match)) {
      if (outgoing.frame[key] !== value) return false;
    }
  }
  if (fault.ackFor !== undefined && (outgoing.frame.type !== "ack" || outgoing.answers !== fault.ackFor)) return false;
  if (fault.action === "withhold_ack" && outgoing.frame.type !== "ack") return false;
  return true;
}
