import { describe, expect, it } from "vitest";
import { runBusyAction } from "./busyAction";

type State = { saving: boolean; error: string; success: string };

describe("runBusyAction", () => {
  it.each<[string, () => Promise<void>, Partial<State>[], number]>([
    ["a success", async () => {}, [{ saving: true, error: "", success: "" }, { saving: false }], 0],
    [
      "a failure, with its error formatted and the further change",
      async () => Promise.reject({ code: "forbidden", message: "No access" }),
      [{ saving: true, error: "", success: "" }, { success: "", error: "forbidden: No access" }, { saving: false }],
      1,
    ],
  ])("records %s and clears the flag last", async (_name, action, changes, failures) => {
    const seen: Partial<State>[] = [];
    const failed: unknown[] = [];
    await runBusyAction<State>(
      (change) => void seen.push(change),
      {
        busy: "saving",
        start: { error: "", success: "" },
        failure: { success: "" },
        onFailure: (error) => failed.push(error),
      },
      action,
    );
    expect(seen).toEqual(changes);
    expect(failed).toHaveLength(failures);
  });
});
