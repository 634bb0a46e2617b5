// Which window messages a host accepts from its document frame.

export type LiveFrameMessage =
  { type: "kvn:dirty"; html: string } | { type: "kvn:commit"; html: string } | { type: "kvn:not-capturable" };

type MessageLike = { source: unknown; data: unknown };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Only the frame's own window may speak; anything else, or any other shape, is dropped.
export function readLiveFrameMessage(
  event: MessageLike,
  frameWindow: Window | null | undefined,
): LiveFrameMessage | null {
  if (!frameWindow || event.source !== frameWindow) return null;
  const data = event.data;
  if (!isRecord(data)) return null;
  if (data.type === "kvn:not-capturable") return { type: "kvn:not-capturable" };
  if ((data.type === "kvn:dirty" || data.type === "kvn:commit") && typeof data.html === "string") {
    return { type: data.type, html: data.html };
  }
  return null;
}

export type SlideFrameMessage =
  { type: "kvn:slide-state"; indexh: number; indexv: number } | { type: "kvn:exit-present" };

function isIndex(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

export function readSlideFrameMessage(
  event: MessageLike,
  frameWindow: Window | null | undefined,
): SlideFrameMessage | null {
  if (!frameWindow || event.source !== frameWindow) return null;
  const data = event.data;
  if (!isRecord(data)) return null;
  if (data.type === "kvn:exit-present") return { type: "kvn:exit-present" };
  if (data.type === "kvn:slide-state" && isIndex(data.indexh) && isIndex(data.indexv)) {
    return { type: "kvn:slide-state", indexh: data.indexh, indexv: data.indexv };
  }
  return null;
}
