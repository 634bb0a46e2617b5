// The polling schedule of a deep-research run.

export const firstPollDelayMs = 1000;
export const maxPollDelayMs = 4000;
export const pollGrowth = 1.4;
export const maxPollFailures = 5;

const activeRunStatuses = new Set(["queued", "pending", "running", "in_progress", "starting"]);

/** Every status but the ones of a run still under way ends the polling. */
export function isTerminalRunStatus(status: string): boolean {
  return !activeRunStatuses.has(status);
}

export function nextPollDelayMs(delayMs: number): number {
  return Math.min(maxPollDelayMs, Math.round(delayMs * pollGrowth));
}
