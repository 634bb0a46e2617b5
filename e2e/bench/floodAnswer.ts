// The flood answer of the page benchmarks in Chromium and in the desktop program: 100,000 deltas of about 50
// characters (5 MB), ten every 2 ms, as one paragraph or with a paragraph break every `breakEvery` deltas.

export type Step = { event_type: string; payload: Record<string, unknown> };

export const floodCount = 100_000;

export const floodScript = { frameDelayMs: 2, stepsPerTick: 10 };

// The text the flood's answer ends with.
export const floodLast = `word${floodCount}`;

export function floodSteps(breakEvery: number | null): Step[] {
  const filler = "lorem ipsum dolor sit amet consectetur ";
  return Array.from({ length: floodCount }, (_, i) => ({
    event_type: "answer_delta",
    payload: {
      delta: `${filler}word${i + 1} ${breakEvery !== null && (i + 1) % breakEvery === 0 ? "\n\n" : ""}`,
    },
  }));
}

export const floodShapes = [
  ["one paragraph", null],
  ["a paragraph break every 10 deltas", 10],
] as const;
