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

const floodShapes = [
  ["one paragraph", null],
  ["a paragraph break every 10 deltas", 10],
] as const;

// The shapes to run: those whose name holds KORVANE_BENCH_FLOOD_SHAPE, all without it.
export const chosenFloodShapes = () =>
  floodShapes.filter(([name]) => name.includes(process.env.KORVANE_BENCH_FLOOD_SHAPE ?? ""));

// Answers of one paragraph sent as one delta, of these sizes in KB up to the longest block the page parses: the
// cost of parsing a block, once it has settled, per KB. Words with the links, emphasis and citations of an answer.
export const parseSizes = [4, 8, 16];

export const parseLast = "paragraphend";

export function parseSteps(kilobytes: number): Step[] {
  const sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do [[Doc|doc]] *eiusmod* tempor [1]. ";
  const length = kilobytes * 1024 - parseLast.length - 16;
  const text = sentence.repeat(Math.ceil(length / sentence.length)).slice(0, length);
  // Emphasized, so that the answer's last element holds it.
  return [{ event_type: "answer_delta", payload: { delta: `${text} *${parseLast}*` } }];
}
