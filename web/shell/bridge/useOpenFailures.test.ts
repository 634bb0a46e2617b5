import { renderHook } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { pageEvents } from "../../client/events";
import { useOpenFailures } from "./useOpenFailures";

type Listener = (payload: unknown) => void;

function installBridge(): Map<string, Listener> {
  const listeners = new Map<string, Listener>();
  window.__KORVANE__ = {
    invoke: () => Promise.resolve(null),
    listen: (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
  };
  return listeners;
}

afterEach(() => {
  delete window.__KORVANE__;
});

test.each([
  [{ message: "The system could not open tel:+100" }, "The system could not open tel:+100"],
  [{ message: "" }, "The link could not be opened."],
  [{}, "The link could not be opened."],
  [null, "The link could not be opened."],
])("a failed open with %j shows %j", (payload, shown) => {
  const listeners = installBridge();
  const report = vi.fn();
  const { unmount } = renderHook(() => useOpenFailures(report));
  listeners.get(pageEvents.openFailed.name)?.(payload);
  expect(report).toHaveBeenCalledWith(shown);
  unmount();
  expect(listeners.has(pageEvents.openFailed.name)).toBe(false);
});
