// The composer's uploads run a few at a time; the rest wait in the order they were added. Each running
// upload holds its file's bytes in the program (and in the browser, the request's), so starting every
// upload at once takes memory in proportion to the number of files rather than to their bytes.
export const uploadsInFlight = 3;

export type TaskQueue = { push: (task: () => Promise<unknown>) => void };

export function createTaskQueue(limit: number): TaskQueue {
  const waiting: (() => Promise<unknown>)[] = [];
  let head = 0;
  let running = 0;
  const next = () => {
    while (running < limit && head < waiting.length) {
      const task = waiting[head]!;
      waiting[head] = undefined as never;
      head += 1;
      running += 1;
      const done = () => {
        running -= 1;
        next();
      };
      Promise.resolve().then(task).then(done, done);
    }
    if (head === waiting.length) {
      waiting.length = 0;
      head = 0;
    }
  };
  return {
    push(task) {
      waiting.push(task);
      next();
    },
  };
}
