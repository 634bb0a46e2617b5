import { describe, expect, it } from "vitest";
import { createTaskQueue } from "./uploadQueue";

function deferredTasks(count: number) {
  const started: number[] = [];
  const finish: (() => void)[] = [];
  const fail: ((error: Error) => void)[] = [];
  const tasks = Array.from({ length: count }, (_, index) => () => {
    started.push(index);
    return new Promise<void>((resolve, reject) => {
      finish[index] = resolve;
      fail[index] = reject;
    });
  });
  return { started, finish, fail, tasks };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("createTaskQueue", () => {
  it.each([1, 3, 4])("runs at most %i tasks at a time, in the order they came, until all ran", async (limit) => {
    const queue = createTaskQueue(limit);
    const { started, finish, tasks } = deferredTasks(12);
    for (const task of tasks) queue.push(task);
    await settle();
    expect(started).toEqual([...Array(limit).keys()]);
    let finished = 0;
    while (finished < tasks.length) {
      finish[started[finished]!]!();
      finished += 1;
      await settle();
      expect(started.length - finished).toBeLessThanOrEqual(limit);
    }
    expect(started).toEqual([...Array(12).keys()]);
  });

  it("starts the next task when one fails", async () => {
    const queue = createTaskQueue(1);
    const { started, fail, tasks } = deferredTasks(2);
    for (const task of tasks) queue.push(task);
    await settle();
    fail[0]!(new Error("Disk full."));
    await settle();
    expect(started).toEqual([0, 1]);
  });
});
