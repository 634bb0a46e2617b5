// A stand-in for the desktop shell's bridge: records every call and answers through a handler.
import type { DesktopBridge } from "../../client/bridge";

export type BridgeCall = [command: string, args: Record<string, unknown> | undefined];
export type BridgeHandler = (command: string, args: Record<string, unknown> | undefined) => unknown;

export type FakeBridge = {
  calls: BridgeCall[];
  setHandler: (handler: BridgeHandler) => void;
  // Sends a shell event to the page's listeners of it.
  emit: (event: string, payload: unknown) => void;
  remove: () => void;
};

export function installFakeBridge(handler: BridgeHandler = () => null): FakeBridge {
  const calls: BridgeCall[] = [];
  let answer = handler;
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const bridge: DesktopBridge = {
    invoke: (command, args) => {
      calls.push([command, args]);
      try {
        return Promise.resolve(answer(command, args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: (event, listener) => {
      const heard = listeners.get(event) ?? new Set();
      listeners.set(event, heard.add(listener));
      return () => heard.delete(listener);
    },
  };
  window.__KORVANE__ = bridge;
  return {
    calls,
    setHandler: (next) => {
      answer = next;
    },
    emit: (event, payload) => {
      for (const listener of [...(listeners.get(event) ?? [])]) listener(payload);
    },
    remove: () => {
      delete window.__KORVANE__;
    },
  };
}

// Lets every pending promise callback run.
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}
