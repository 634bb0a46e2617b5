import { act, fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  clampSidebarWidth,
  rightPaneWidthForClientX,
  rightPaneWidthStorageKey,
  sidebarWidthFallbackStorageKey,
  sidebarWidthForClientX,
  sidebarWidthStorageKey,
} from "../shell/layoutRules";
import { initialPaneWidth, usePersistedPaneWidth } from "./usePersistedPaneWidth";

const sidebarOptions = {
  defaultValue: 275,
  normalizeValue: clampSidebarWidth,
  storageKey: sidebarWidthStorageKey,
  fallbackStorageKey: sidebarWidthFallbackStorageKey,
};
const rightPaneOptions = { defaultValue: 360, storageKey: rightPaneWidthStorageKey };

afterEach(() => {
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("initial pane width", () => {
  it.each([
    ["nothing stored", {}, 325, 360],
    ["sidebar above its maximum", { [sidebarWidthStorageKey]: "600" }, 500, 360],
    ["sidebar below its minimum", { [sidebarWidthStorageKey]: "100" }, 325, 360],
    ["sidebar within bounds", { [sidebarWidthStorageKey]: "410" }, 410, 360],
    ["only the fallback key", { [sidebarWidthFallbackStorageKey]: "450" }, 450, 360],
    [
      "primary key wins over the fallback",
      { [sidebarWidthStorageKey]: "340", [sidebarWidthFallbackStorageKey]: "450" },
      340,
      360,
    ],
    ["empty text", { [sidebarWidthStorageKey]: "", [rightPaneWidthStorageKey]: " " }, 325, 360],
    ["not a number", { [sidebarWidthStorageKey]: "wide", [rightPaneWidthStorageKey]: "NaN" }, 325, 360],
    ["infinite", { [rightPaneWidthStorageKey]: "Infinity" }, 325, 360],
    ["right pane used as stored, unclamped", { [rightPaneWidthStorageKey]: "1500" }, 325, 1500],
  ])("%s", (_name, stored: Record<string, string>, sidebar, rightPane) => {
    for (const [key, value] of Object.entries(stored)) window.localStorage.setItem(key, value);
    expect(initialPaneWidth(sidebarOptions)).toBe(sidebar);
    expect(initialPaneWidth(rightPaneOptions)).toBe(rightPane);
  });
});

function Pane({ pane }: { pane: "sidebar" | "right" }) {
  const hostRef = useRef<HTMLDivElement>(null);
  const width = usePersistedPaneWidth(
    pane === "sidebar"
      ? {
          ...sidebarOptions,
          hostRef,
          cssVariable: "--active-sidebar-width",
          getValueForClientX: (x) => sidebarWidthForClientX(x, window.innerWidth),
        }
      : {
          ...rightPaneOptions,
          hostRef,
          cssVariable: "--document-reader-width",
          getValueForClientX: (x) => rightPaneWidthForClientX(x, window.innerWidth),
        },
  );
  return (
    <div ref={hostRef} data-testid="host" data-resizing={width.isResizing}>
      <span data-testid="value">{width.value}</span>
      <button type="button" onPointerDown={width.startResize}>
        handle
      </button>
    </div>
  );
}

describe("dragging a pane", () => {
  let frames: FrameRequestCallback[];
  beforeEach(() => {
    frames = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation(() => {});
  });
  const runFrames = () => act(() => frames.splice(0).forEach((frame) => frame(0)));
  const setInnerWidth = (width: number) => vi.spyOn(window, "innerWidth", "get").mockReturnValue(width);

  it.each([
    ["sidebar in a 1000 px window stops at 480", "sidebar", 1000, 990, 480],
    ["sidebar in an 800 px window stays at 325", "sidebar", 800, 790, 325],
    ["right pane in a 1200 px window stops at 780", "right", 1200, 0, 780],
  ] as const)("%s", (_name, pane, innerWidth, pointerX, expected) => {
    setInnerWidth(innerWidth);
    render(<Pane pane={pane} />);
    fireEvent.pointerDown(screen.getByRole("button"), { clientX: 300 });
    fireEvent.pointerMove(window, { clientX: pointerX });
    runFrames();
    fireEvent.pointerUp(window);
    expect(screen.getByTestId("value")).toHaveTextContent(String(expected));
  });

  it("writes the CSS variable once per frame with the latest pointer, and stores only when the drag ends", () => {
    setInnerWidth(1000);
    window.localStorage.setItem(sidebarWidthFallbackStorageKey, "450");
    render(<Pane pane="sidebar" />);
    const host = screen.getByTestId("host");
    expect(screen.getByTestId("value")).toHaveTextContent("450");

    fireEvent.pointerDown(screen.getByRole("button"), { clientX: 400 });
    expect(host).toHaveAttribute("data-resizing", "true");
    fireEvent.pointerMove(window, { clientX: 410 });
    fireEvent.pointerMove(window, { clientX: 420 });
    expect(frames).toHaveLength(1);
    runFrames();
    expect(host.style.getPropertyValue("--active-sidebar-width")).toBe("420px");
    // The layout does not re-render during the drag.
    expect(screen.getByTestId("value")).toHaveTextContent("450");
    expect(window.localStorage.getItem(sidebarWidthStorageKey)).toBeNull();

    fireEvent.pointerMove(window, { clientX: 430 });
    fireEvent.pointerCancel(window);
    expect(screen.getByTestId("value")).toHaveTextContent("430");
    expect(host).toHaveAttribute("data-resizing", "false");
    expect(window.localStorage.getItem(sidebarWidthStorageKey)).toBe("430");
    expect(window.localStorage.getItem(sidebarWidthFallbackStorageKey)).toBe("450");

    // After the drag, pointer moves change nothing.
    fireEvent.pointerMove(window, { clientX: 350 });
    runFrames();
    expect(screen.getByTestId("value")).toHaveTextContent("430");
  });
});
