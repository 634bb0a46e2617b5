// A desktop bridge for tests that records calls, answers through a handler and emits events to listeners.
import type { DesktopBridge } from "../../client/bridge";

export type EventBridgeCall = [command: string, args: Record<string, unknown> | undefined];
export type EventBridgeHandler = (command: string, args: Record<string, unknown> | undefined) => unknown;

export type EventBridge = {
  calls: EventBridgeCall[];
  setHandler: (handler: EventBridgeHandler) => void;
  emit: (event: string, payload: unknown) => void;
  listenerCount: (event: string) => number;
  commands: () => string[];
  remove: () => void;
};

export function installEventBridge(handler: EventBridgeHandler = () => null): EventBridge {
  const calls: EventBridgeCall[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let answer = handler;
  const bridge: DesktopBridge = {
    invoke: (command, args) => {
      calls.push([command, args]);
      try {
        return Promise.resolve(answer(command, args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: (event, callback) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return () => listeners.get(event)?.delete(callback);
    },
  };
  window.__KORVANE__ = bridge;
  return {
    calls,
    setHandler: (next) => {
      answer = next;
    },
    emit: (event, payload) => {
      for (const callback of [...(listeners.get(event) ?? [])]) callback(payload);
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    commands: () => calls.map(([command]) => command),
    remove: () => {
      delete window.__KORVANE__;
    },
  };
}

// A promise with its resolve and reject at hand, for answers that the test releases later.
export function deferred<T>(): { promise: Promise<T>; resolve: (value: T) => void; reject: (error: unknown) => void } {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
