import { describe, expect, it } from "vitest";
import { coalescedRefetch } from "./coalescedRefetch";

function deferred() {
  let settle!: (ok: boolean) => void;
  const promise = new Promise<void>((resolve, reject) => {
    settle = (ok) => (ok ? resolve() : reject(new Error("failed")));
  });
  return { promise, settle };
}

describe("coalescedRefetch", () => {
  it("runs 10,000 asks made during a request as one more request, the latest ask's, also after a failure", async () => {
    const refetch = coalescedRefetch<string>();
    const runs: { key: string; ask: number; settle: (ok: boolean) => void }[] = [];
    const ask = (key: string, number: number) =>
      refetch.request(key, () => {
        const { promise, settle } = deferred();
        runs.push({ key, ask: number, settle });
        return promise;
      });
    for (let number = 1; number <= 10_000; number += 1) ask("a", number);
    ask("b", 1);
    expect(runs.map((run) => [run.key, run.ask])).toEqual([
      ["a", 1],
      ["b", 1],
    ]);
    runs[0]!.settle(false);
    await Promise.resolve();
    await Promise.resolve();
    expect(runs.map((run) => [run.key, run.ask])).toEqual([
      ["a", 1],
      ["b", 1],
      ["a", 10_000],
    ]);
    runs[2]!.settle(true);
    await Promise.resolve();
    await Promise.resolve();
    expect(runs).toHaveLength(3);
  });

  it("drops what is queued when cancelled", async () => {
    const refetch = coalescedRefetch<string>();
    const runs: ((ok: boolean) => void)[] = [];
    const ask = () =>
      refetch.request("a", () => {
        const { promise, settle } = deferred();
        runs.push(settle);
        return promise;
      });
    ask();
    ask();
    refetch.cancel();
    runs[0]!(true);
    await Promise.resolve();
    await Promise.resolve();
    expect(runs).toHaveLength(1);
    ask();
    expect(runs).toHaveLength(2);
  });
});
