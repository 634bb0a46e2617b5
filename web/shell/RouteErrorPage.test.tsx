import { fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, data, RouterProvider } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { describeRouteError, unknownRouteErrorMessage } from "./routeError";
import { RouteErrorPage } from "./RouteErrorPage";
import { installFakeBridge, settle, type FakeBridge } from "./testSupport/fakeBridge";

let bridge: FakeBridge | null = null;
afterEach(() => {
  bridge?.remove();
  bridge = null;
  vi.restoreAllMocks();
});

describe("describeRouteError", () => {
  const withStack = new Error("broken view");
  withStack.stack = "Error: broken view\n    at View";
  it.each([
    ["an error object", withStack, { message: "broken view", stack: "Error: broken view\n    at View" }],
    ["a string", "plain failure", { message: "plain failure", stack: null }],
    ["a plain object", { reason: "x" }, { message: unknownRouteErrorMessage, stack: null }],
    ["nothing", undefined, { message: unknownRouteErrorMessage, stack: null }],
    ["an empty string", "", { message: "", stack: null }],
  ])("%s", (_name, error, expected) => {
    expect(describeRouteError(error)).toEqual(expected);
  });
});

function renderThrowing(thrown: unknown) {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const Thrower = () => {
    throw thrown;
  };
  const router = createMemoryRouter([{ path: "/", element: <Thrower />, errorElement: <RouteErrorPage /> }]);
  render(<RouterProvider router={router} />);
}

describe("RouteErrorPage", () => {
  it.each([
    [
      "an error object shows its stack",
      Object.assign(new Error("bad"), { stack: "Error: bad\n    at Page" }),
      "Error: bad\n    at Page",
    ],
    ["a string shows the string", "just text", "just text"],
    ["a plain object shows the fallback", { odd: true }, unknownRouteErrorMessage],
  ])("%s under Technical details", (_name, thrown, details) => {
    renderThrowing(thrown);
    const alert = screen.getByRole("alert");
    expect(alert).toHaveClass("route-error");
    expect(screen.getByRole("heading", { name: "Something went wrong" })).toBeInTheDocument();
    expect(screen.getByText("Technical details")).toBeInTheDocument();
    expect(document.querySelector(".route-error__stack")?.textContent).toBe(details);
  });

  it("shows a thrown routing response as its status", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const router = createMemoryRouter([
      {
        path: "/",
        loader: () => {
          throw data("gone", { status: 404, statusText: "Not Found" });
        },
        element: <p>never</p>,
        errorElement: <RouteErrorPage />,
      },
    ]);
    render(<RouterProvider router={router} />);
    return screen.findByText("404 Not Found");
  });

  it("leaves out the details block for an empty message, and reloads on request", () => {
    const reload = vi.fn();
    vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, reload });
    renderThrowing("");
    expect(document.querySelector(".route-error__details")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Reload" }));
    expect(reload).toHaveBeenCalled();
  });

  it("starts a window drag from its strip and ignores a refused drag", async () => {
    bridge = installFakeBridge((command) => {
      if (command === "plugin:window|start_dragging") throw new Error("no");
      return null;
    });
    const unhandled = vi.fn();
    window.addEventListener("unhandledrejection", unhandled);
    renderThrowing("x");
    const strip = document.querySelector(".route-error__drag")!;
    expect(strip).toHaveAttribute("data-korvane-drag-region");
    fireEvent.pointerDown(strip, { button: 2 });
    expect(bridge.calls).toEqual([]);
    fireEvent.pointerDown(strip, { button: 0 });
    await settle();
    expect(bridge.calls).toEqual([["plugin:window|start_dragging", {}]]);
    expect(unhandled).not.toHaveBeenCalled();
    window.removeEventListener("unhandledrejection", unhandled);
  });
});
