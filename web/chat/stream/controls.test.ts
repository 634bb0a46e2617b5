import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { globalClock } from "./testSupport/globalClock";
import { CONTROL_TIMEOUT_MS, createTurnControls, type ChatTurnControls, type TurnControls } from "./controls";
import type { ChatStreamFrame } from "./protocol";

const clock = globalClock;

function harness(open = true) {
  const sent: Record<string, unknown>[] = [];
  const controls = createTurnControls({ clock, open: () => open, send: (frame) => sent.push(frame as never) });
  return { controls, sent, target: controls.controlsFor("c1", "t1") };
}

const frame = (value: Record<string, unknown>) => value as ChatStreamFrame;
const outcome = (promise: Promise<unknown>) =>
  promise.then(
    (meta) => ({ resolved: meta }),
    (error: Error) => ({ rejected: error.message }),
  );

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("turn controls", () => {
  it("steer and cancel send their frames to the turn they were made for", () => {
    const { sent, target } = harness();
    void target.steerTurn("Also this", [{ id: "a1" }]).catch(() => {});
    void target.cancelTurn("superseded").catch(() => {});
    expect(sent).toMatchObject([
      { type: "steer_turn", conversation_id: "c1", turn_id: "t1", message: "Also this", attachments: [{ id: "a1" }] },
      { type: "cancel_turn", conversation_id: "c1", turn_id: "t1", reason: "superseded" },
    ]);
    expect(sent[0]!.request_id).not.toBe(sent[1]!.request_id);
  });

  it.each([
    ["steer", (target: ChatTurnControls) => target.steerTurn("more")],
    ["cancel", (target: ChatTurnControls) => target.cancelTurn()],
  ])("%s through the controls of a later turn reaches that turn and settles on its ack alone", async (_name, act) => {
    const { controls, sent, target: first } = harness();
    const later = controls.controlsFor("c1", "t2");
    const laterResult = outcome(act(later));
    const firstResult = outcome(act(first));
    const [laterFrame, firstFrame] = sent as { request_id: string }[];
    expect([laterFrame, firstFrame]).toMatchObject([{ turn_id: "t2" }, { turn_id: "t1" }]);
    controls.takeAck(laterFrame!.request_id, frame({ type: "ack", conversation_id: "c1", turn_id: "t1" }));
    controls.takeAck(firstFrame!.request_id, frame({ type: "ack", conversation_id: "c1", turn_id: "t1" }));
    await expect(laterResult).resolves.toEqual({
      rejected: "Chat command acknowledgement did not match the target turn.",
    });
    await expect(firstResult).resolves.toMatchObject({ resolved: { turnId: "t1" } });
  });

  it.each([
    [
      "the matching ack",
      (controls: TurnControls, id: string) =>
        controls.takeAck(id, frame({ type: "ack", request_id: id, conversation_id: "c1", turn_id: "t1" })),
      { resolved: expect.objectContaining({ conversationId: "c1", turnId: "t1" }) },
    ],
    [
      "an ack naming another turn",
      (controls: TurnControls, id: string) =>
        controls.takeAck(id, frame({ type: "ack", request_id: id, conversation_id: "c1", turn_id: "t2" })),
      { rejected: "Chat command acknowledgement did not match the target turn." },
    ],
    [
      "an error with its request id",
      (controls: TurnControls, id: string) =>
        controls.takeError(id, frame({ type: "error", request_id: id, message: "Turn is not running." })),
      { rejected: "Turn is not running." },
    ],
    [
      "an error with its request id and no message",
      (controls: TurnControls, id: string) => controls.takeError(id, frame({ type: "error", request_id: id })),
      { rejected: "Chat command failed." },
    ],
    [
      "the turn's end",
      (controls: TurnControls) => {
        controls.rejectAll();
        return true;
      },
      { rejected: "Chat stream closed before command acknowledgement." },
    ],
    [
      "no answer in time",
      () => {
        vi.advanceTimersByTime(CONTROL_TIMEOUT_MS);
        return true;
      },
      { rejected: "Chat command timed out." },
    ],
  ])("a command settles on %s", async (_name, answer, expected) => {
    const { controls, sent, target } = harness();
    const result = outcome(target.steerTurn("more"));
    expect(answer(controls, sent[0]!.request_id as string)).toBe(true);
    await expect(result).resolves.toEqual(expected);
  });

  it.each([
    ["an ack for no waiting command", (controls: TurnControls) => controls.takeAck("other", frame({ type: "ack" }))],
    [
      "an error for no waiting command",
      (controls: TurnControls) => controls.takeError("other", frame({ type: "error", message: "x" })),
    ],
    [
      "a sequenced error event that carries the command's id",
      (controls: TurnControls, id: string) =>
        controls.takeError(id, frame({ type: "error", request_id: id, delivery: "live", message: "x" })),
    ],
    [
      "an error without a request id",
      (controls: TurnControls) => controls.takeError(null, frame({ type: "error", message: "x" })),
    ],
  ])("%s is left to the turn and the command still waits", async (_name, answer) => {
    const { controls, sent, target } = harness();
    const result = outcome(target.steerTurn("more"));
    expect(answer(controls, sent[0]!.request_id as string)).toBe(false);
    controls.takeAck(sent[0]!.request_id as string, frame({ type: "ack", conversation_id: "c1", turn_id: "t1" }));
    await expect(result).resolves.toMatchObject({ resolved: { turnId: "t1" } });
  });

  it("an answered command is not timed out later", async () => {
    const { controls, sent, target } = harness();
    const result = outcome(target.cancelTurn());
    controls.takeAck(sent[0]!.request_id as string, frame({ type: "ack", conversation_id: "c1", turn_id: "t1" }));
    vi.advanceTimersByTime(CONTROL_TIMEOUT_MS);
    await expect(result).resolves.toMatchObject({ resolved: { turnId: "t1" } });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a command without an open socket fails at once and sends nothing", async () => {
    const { sent, target } = harness(false);
    await expect(outcome(target.steerTurn("more"))).resolves.toEqual({ rejected: "Chat stream is not connected." });
    expect(sent).toEqual([]);
  });

  it.each([
    ["the user's cancel", true, undefined],
    ["a cancel for another reason", false, "superseded"],
  ])("after %s, the turn counts as stopped by the user: %s", (_name, stopped, reason) => {
    const { controls, target } = harness();
    void target.cancelTurn(reason).catch(() => {});
    expect(controls.stoppedByUser()).toBe(stopped);
  });
});
