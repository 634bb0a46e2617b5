// Recovery of a quiet stream: after a spell without frames the turn polls its conversation, asks the server
// whether a cut-off answer must be recovered (and hands it the partial text it saw), takes the conversation
// once the turn is over on the server, and fails the turn once it has been quiet too long.
import {
  buildPartialRecoveryPayload,
  CLOSED_BEFORE_CONVERSATION,
  decidePartialRecovery,
  hasAssistantReplyAfter,
  partialRecoveryReason,
  type ChatStreamState,
} from "./reducer";
import type { ChatConversation } from "../../shared/chatTypes";
import { newRequestId } from "./protocol";
import { clearTicker, clearTimer, type ChatClock, type ChatTurnCommands, type TimerHandle } from "./environment";

export const IDLE_TIMEOUT_MS = 10_000;
export const POLL_INTERVAL_MS = 5_000;
export const SOCKET_CLOSE_RECOVERY_DELAY_S = 15;
// The longest a turn whose conversation is known goes on polling and checking recovery without taking in
// a frame of its own; then it fails.
export const QUIET_TURN_LIMIT_MS = 300_000;

export type QuietRecoveryOptions = {
  clock: ChatClock;
  commands: ChatTurnCommands;
  token: () => string;
  state: () => ChatStreamState;
  settled: () => boolean;
  // The conversation the turn appends to (null for a new one).
  appendTo: string | null;
  // Whether the turn's frame has left on a socket; until it has, the server cannot hold the turn.
  turnSent: () => boolean;
  resolve: (conversation: ChatConversation) => void;
  fail: (message: string) => void;
  // The message the turn fails with once it has been quiet too long.
  quietFailure: string;
};

export type QuietRecovery = {
  // Reads the appended conversation's message count before the turn, so that only a later reply ends it;
  // false while that count is unknown, and true at once when there is nothing to read. The turn's frame
  // waits for it: a reply already there when the frame left would otherwise be taken for the turn's.
  measureBaseline(): true | Promise<boolean>;
  restartIdle(trigger: string): void;
  scheduleRecoveryCheck(trigger: string, delaySeconds: number): void;
  resolveByFetch(terminalStatus: string | null): Promise<void>;
  // The server began the answer again: what recovery took or started belongs to the old attempt.
  attemptReset(): void;
  clear(): void;
};

function messageCount(conversation: ChatConversation): number {
  return Array.isArray(conversation.messages) ? conversation.messages.length : 0;
}

export function createQuietRecovery(options: QuietRecoveryOptions): QuietRecovery {
  const { clock, commands, appendTo, resolve, fail } = options;
  const conversationKnown = () => options.state().currentConversationId;
  let baseline: number | null = null;
  const recoveryKeys = new Map<string, string>();
  let recoveryInFlight = false;
  let authoritativeTaken = false;
  let idleTimer: TimerHandle | null = null;
  let pollTimer: TimerHandle | null = null;
  let recoveryTimer: TimerHandle | null = null;
  let quietTimer: TimerHandle | null = null;

  function measureBaseline(): true | Promise<boolean> {
    if (appendTo === null || baseline !== null) return true;
    return commands.conversationGet(options.token(), appendTo).then(
      (conversation) => {
        baseline ??= messageCount(conversation);
        return true;
      },
      () => false,
    );
  }

  async function resolveByFetch(terminalStatus: string | null): Promise<void> {
    const known = conversationKnown();
    if (known === null) return;
    try {
      const conversation = await commands.conversationGet(options.token(), known);
      resolve(conversation);
    } catch {
      // Other endings are left to the idle polling, which fetches again.
      if (terminalStatus === "cancelled" || terminalStatus === "failed") fail(CLOSED_BEFORE_CONVERSATION);
    }
  }

  function restartIdle(trigger: string): void {
    if (conversationKnown() === null || options.settled()) return;
    // A frame taken in puts the end of the quiet further off; a close only starts it.
    if (trigger !== "socket_close" || quietTimer === null) {
      quietTimer = clearTimer(clock, quietTimer);
      quietTimer = clock.setTimeout(() => {
        quietTimer = null;
        fail(options.quietFailure);
      }, QUIET_TURN_LIMIT_MS);
    }
    idleTimer = clearTimer(clock, idleTimer);
    pollTimer = clearTicker(clock, pollTimer);
    idleTimer = clock.setTimeout(() => {
      idleTimer = null;
      startPolling(trigger);
    }, IDLE_TIMEOUT_MS);
  }

  function startPolling(trigger: string): void {
    if (conversationKnown() === null || pollTimer !== null || options.settled()) return;
    void poll(trigger);
    pollTimer = clock.setInterval(() => void poll(trigger), POLL_INTERVAL_MS);
  }

  async function poll(trigger: string): Promise<void> {
    const known = conversationKnown();
    if (known === null || options.settled()) return;
    // Asked for before the turn's frame ever left, the conversation cannot show the turn's reply: a reply in it
    // belongs to an earlier message (the same question asked before, too), and its count is the one before the
    // turn, or after the turn's own message only, when the server took the frame first.
    const askedBeforeTurn = !options.turnSent();
    let conversation: ChatConversation;
    try {
      conversation = await commands.conversationGet(options.token(), known);
    } catch {
      return;
    }
    if (options.settled()) return;
    if (askedBeforeTurn) {
      baseline ??= messageCount(conversation);
      return;
    }
    if (replyAfterBaseline(conversation)) {
      resolve(conversation);
      return;
    }
    scheduleRecoveryCheck(trigger, 0);
  }

  // An appended turn's reply stands after the count read before it; without that count no reply in the
  // conversation can be told from an earlier one (the same question asked before, too), so none ends the turn.
  function replyAfterBaseline(conversation: ChatConversation): boolean {
    if (appendTo === null) return hasAssistantReplyAfter(conversation, baseline);
    return baseline !== null && hasAssistantReplyAfter(conversation, baseline);
  }

  function scheduleRecoveryCheck(trigger: string, delaySeconds: number): void {
    if (!recoveryAllowed()) return;
    recoveryTimer = clearTimer(clock, recoveryTimer);
    recoveryTimer = clock.setTimeout(
      () => {
        recoveryTimer = null;
        void runRecoveryCheck(trigger);
      },
      Math.max(0, delaySeconds) * 1000,
    );
  }

  function recoveryAllowed(): boolean {
    return (
      conversationKnown() !== null &&
      options.state().activeTurnId !== null &&
      !options.settled() &&
      !authoritativeTaken &&
      !recoveryInFlight
    );
  }

  async function runRecoveryCheck(trigger: string): Promise<void> {
    if (!recoveryAllowed()) return;
    const known = conversationKnown() as string;
    const turnId = options.state().activeTurnId as string;
    try {
      const status = await commands.partialRecoveryStatus(options.token(), known, turnId);
      if (options.settled()) return;
      const decision = decidePartialRecovery(status.status, {
        hasObservedPartialText: options.state().observedPartialText !== "",
        retryAfterSeconds: status.retry_after_seconds,
      });
      switch (decision.kind) {
        case "noop":
          return;
        case "reschedule":
          scheduleRecoveryCheck(String(status.status), decision.retryAfterSeconds);
          return;
        case "poll-terminal":
          await takeTerminal(known);
          return;
        case "recover":
          await recover(known, turnId, trigger);
          return;
      }
    } catch {
      recoveryInFlight = false;
      scheduleRecoveryCheck(trigger, 1);
    }
  }

  async function takeTerminal(known: string): Promise<void> {
    let conversation: ChatConversation;
    try {
      conversation = await commands.conversationGet(options.token(), known);
    } catch {
      scheduleRecoveryCheck("partial_recovery_terminal", 5);
      return;
    }
    authoritativeTaken = true;
    resolve(conversation);
  }

  async function recover(known: string, turnId: string, trigger: string): Promise<void> {
    recoveryInFlight = true;
    const state = options.state();
    const reason = partialRecoveryReason(trigger);
    const keyName = `${turnId}:${state.observedGeneration}:${reason}`;
    let idempotencyKey = recoveryKeys.get(keyName);
    if (idempotencyKey === undefined) {
      idempotencyKey = newRequestId();
      recoveryKeys.set(keyName, idempotencyKey);
    }
    const payload = buildPartialRecoveryPayload(state, { idempotencyKey, recoveryReason: reason });
    const answer = await commands.partialRecover(options.token(), known, turnId, payload);
    recoveryInFlight = false;
    if (options.settled()) return;
    if (answer.status !== "recovered" && answer.status !== "already_terminal") return;
    const conversation = await commands.conversationGet(options.token(), known);
    authoritativeTaken = true;
    resolve(conversation);
  }

  function attemptReset(): void {
    recoveryInFlight = false;
    authoritativeTaken = false;
  }

  function clear(): void {
    idleTimer = clearTimer(clock, idleTimer);
    recoveryTimer = clearTimer(clock, recoveryTimer);
    quietTimer = clearTimer(clock, quietTimer);
    pollTimer = clearTicker(clock, pollTimer);
  }

  return { measureBaseline, restartIdle, scheduleRecoveryCheck, resolveByFetch, attemptReset, clear };
}
