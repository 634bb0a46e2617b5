// A pane width that the user drags with the pointer and that survives restarts in local storage.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from "react";

export type PersistedPaneWidthOptions = {
  defaultValue: number;
  getValueForClientX: (clientX: number) => number;
  hostRef: RefObject<HTMLElement | null>;
  normalizeValue?: (value: number) => number;
  storageKey: string;
  fallbackStorageKey?: string;
  cssVariable: string;
};

export type PersistedPaneWidth = {
  value: number;
  isResizing: boolean;
  startResize: (event: ReactPointerEvent) => void;
};

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

// A stored width as a number; null for nothing stored or text that is no number.
function parseStoredWidth(text: string | null): number | null {
  if (text === null || text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export function initialPaneWidth(
  options: Pick<PersistedPaneWidthOptions, "defaultValue" | "normalizeValue" | "storageKey" | "fallbackStorageKey">,
): number {
  const primary = readStorage(options.storageKey);
  const text = primary ?? (options.fallbackStorageKey ? readStorage(options.fallbackStorageKey) : null);
  const value = parseStoredWidth(text) ?? options.defaultValue;
  return options.normalizeValue ? options.normalizeValue(value) : value;
}

export function usePersistedPaneWidth(options: PersistedPaneWidthOptions): PersistedPaneWidth {
  const [value, setValue] = useState(() => initialPaneWidth(options));
  const [isResizing, setIsResizing] = useState(false);
  // The drag itself bypasses React: the CSS variable is written once per animation frame.
  const drag = useRef({ active: false, value, frame: 0 });
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });

  const apply = useCallback((clientX: number) => {
    const state = drag.current;
    state.value = latest.current.getValueForClientX(clientX);
    if (state.frame) return;
    state.frame = window.requestAnimationFrame(() => {
      state.frame = 0;
      latest.current.hostRef.current?.style.setProperty(latest.current.cssVariable, `${state.value}px`);
    });
  }, []);

  const startResize = useCallback(
    (event: ReactPointerEvent) => {
      event.preventDefault();
      drag.current.value = value;
      drag.current.active = true;
      setIsResizing(true);
      apply(event.clientX);
    },
    [apply, value],
  );

  useEffect(() => {
    if (!isResizing) return;
    const onMove = (event: PointerEvent) => {
      if (drag.current.active) apply(event.clientX);
    };
    const onEnd = () => {
      const state = drag.current;
      if (!state.active) return;
      state.active = false;
      if (state.frame) window.cancelAnimationFrame(state.frame);
      state.frame = 0;
      setValue(state.value);
      try {
        window.localStorage.setItem(latest.current.storageKey, String(state.value));
      } catch {
        // The width still holds for this session.
      }
      setIsResizing(false);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onEnd);
    window.addEventListener("pointercancel", onEnd);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onEnd);
      window.removeEventListener("pointercancel", onEnd);
    };
  }, [apply, isResizing]);

  return { value, isResizing, startResize };
}
