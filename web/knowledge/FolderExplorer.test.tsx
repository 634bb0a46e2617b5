import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CurrentUser } from "../client/records";
import { setConfiguredBaseUrl, setSignedIn } from "../shared/session";
import { FolderExplorer } from "./FolderExplorer";

// Every name a row draws passes through here: the names of the rows React rendered.
const drawn = vi.hoisted(() => ({ names: [] as string[] }));
vi.mock("../shared/ServiceName", async (load) => {
  const real = await load<typeof import("../shared/ServiceName")>();
  return {
    ServiceName: (props: { name: string }) => {
      drawn.names.push(props.name);
      return real.ServiceName(props);
    },
  };
});

const numbered = (prefix: string) => (index: number) => `${prefix}-${String(index).padStart(4, "0")}.md`;
const fileName = numbered("file");
const noteName = numbered("note");

// A root of one sub-folder and 5,000 files (every tenth an image asset); the sub-folder holds 3,000 notes.
function files(folder: string, count: number, name: (index: number) => string) {
  return Array.from({ length: count }, (_, index) => ({
    name: name(index + 1),
    path: `${folder}/${name(index + 1)}`,
    type: (index + 1) % 10 === 0 ? "file_asset" : "document",
    content_type: (index + 1) % 10 === 0 ? "image/png" : "text/markdown",
  }));
}
const listings: Record<string, unknown[]> = {
  big: [{ name: "sub", path: "big/sub", type: "folder" }, ...files("big", 5000, fileName)],
  "big/sub": files("big/sub", 3000, noteName),
  small: [{ name: "sub", path: "small/sub", type: "folder" }],
  "small/sub": files("small/sub", 1, noteName),
};

// The layout jsdom lacks: a pane 600 px high whose content starts at its top and scrolls by `scrolled`.
let scrolled = 0;
let observed: { target: Element; callback: () => void }[] = [];
const resized = (target: Element) =>
  observed.filter((each) => each.target === target).forEach((each) => each.callback());

beforeEach(() => {
  drawn.names = [];
  scrolled = 0;
  observed = [];
  window.__KORVANE__ = {
    invoke: (command, args) =>
      command === "korvane_knowledge_tree"
        ? Promise.resolve({ entries: listings[(args as { path: string }).path] ?? [] })
        : Promise.reject(new Error(`unexpected ${command}`)),
    listen: () => () => {},
  };
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly callback: () => void) {}
      observe(target: Element) {
        observed.push({ target, callback: this.callback });
      }
      disconnect() {
        observed = observed.filter((each) => each.callback !== this.callback);
      }
    },
  );
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const box = this.classList.contains("test-pane") ? { top: 0, height: 600 } : { top: -scrolled, height: 0 };
    return { ...box, bottom: box.top + box.height, left: 0, right: 0, width: 0, x: 0, y: box.top } as DOMRect;
  });
});

afterEach(() => {
  delete window.__KORVANE__;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function Pane({ children }: { children: ReactNode }) {
  return (
    <div className="test-pane" style={{ overflowY: "auto" }}>
      {children}
    </div>
  );
}

async function explorer(onOpenDocument: (path: string) => void = () => {}) {
  const view = (open: (path: string) => void) => (
    <Pane>
      <FolderExplorer accessToken="token" rootPath="big" onOpenDocument={open} />
    </Pane>
  );
  const rendered = render(view(onOpenDocument));
  await screen.findByText(fileName(1));
  return { rerender: (open: (path: string) => void) => rendered.rerender(view(open)) };
}

const rowNames = () =>
  [...document.querySelectorAll(".folder-explorer-node > .folder-explorer-row")].map((row) => row.textContent);

async function scrollTo(top: number) {
  scrolled = top;
  await act(async () => fireEvent.scroll(document.querySelector(".test-pane")!));
}

// Thousands of rows in a DOM without a layout engine take seconds each on a quiet machine.
describe("FolderExplorer with thousands of files", { timeout: 120_000 }, () => {
  it("draws the rows near the view, and scrolling draws the rows further down as before", async () => {
    await explorer();
    const first = rowNames();
    expect(first.length).toBeLessThan(120);
    expect(first.slice(0, 3)).toEqual(["sub", fileName(1), fileName(2)]);

    // 3,000 rows of 30 px down the run.
    await scrollTo(90_000);
    const further = rowNames();
    expect(further.length).toBeLessThan(120);
    expect(further).toContain(fileName(3001));
    expect(further).not.toContain(fileName(1));

    const row = (name: string) => screen.getByText(name).closest("li")!;
    expect(row(fileName(3001))).toHaveClass("folder-explorer-node");
    expect(row(fileName(3001)).style.getPropertyValue("--folder-explorer-indent")).toBe("0px");
    expect(within(row(fileName(3001))).getByRole("button")).toHaveClass("folder-explorer-row");
    expect(row(fileName(3000)).firstElementChild).toHaveClass("folder-explorer-row", "folder-explorer-row--inert");
    expect(within(row(fileName(3000))).queryByRole("button")).toBeNull();
  });

  // A drag of the scrollbar leaves every drawn row behind each frame: rows drawn around the view for a slow
  // scroll would only be drawn to be dropped.
  it("draws the rows in view and two more either side after a jump, and the rows around them once it goes slowly", async () => {
    await explorer();
    await scrollTo(90_000);
    const jumped = rowNames();
    expect(jumped).toContain(fileName(3001));
    expect(jumped.length).toBeLessThanOrEqual(600 / 30 + 1 + 4);
    await scrollTo(90_030);
    expect(rowNames().length).toBeGreaterThan(60);
  });

  it("draws a window of an opened sub-folder's files too, indented one level", async () => {
    await explorer();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "sub" })));
    await screen.findByText(noteName(1));
    expect(screen.getByRole("button", { name: "sub" })).toHaveAttribute("aria-expanded", "true");
    expect(rowNames().length).toBeLessThan(240);
    const note = screen.getByText(noteName(1)).closest("li")!;
    expect(note.style.getPropertyValue("--folder-explorer-indent")).toBe("14px");

    await scrollTo(60_000);
    expect(rowNames()).toContain(noteName(2001));
    expect(rowNames()).not.toContain(noteName(1));
  });

  it("follows a sub-folder closing above the root's files without a scroll", async () => {
    await explorer();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "sub" })));
    await screen.findByText(noteName(1));
    // Closed, it takes its 3,000 rows away: the root's files move 90,000 px up, the pane's content shrinks.
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "sub" })));
    scrolled = 90_000;
    await act(async () => resized(document.querySelector(".folder-explorer")!));
    expect(rowNames()).toContain(fileName(3001));
  });

  it("draws no row again when its host renders with a new callback, and a click reaches the latest one", async () => {
    const { rerender } = await explorer(() => {});
    drawn.names = [];
    const open = vi.fn();
    await act(async () => rerender(open));
    expect(drawn.names).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: fileName(1) }));
    expect(open).toHaveBeenCalledWith(`big/${fileName(1)}`);
  });

  it("draws no file of the root again when a sub-folder opens", async () => {
    await explorer();
    drawn.names = [];
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "sub" })));
    await screen.findByText(noteName(1));
    // The sub-folder's own row is drawn as it opens, loads and shows its notes.
    expect(drawn.names).toContain("sub");
    expect(drawn.names.filter((name) => name.startsWith("file-"))).toEqual([]);
  });
});

describe("FolderExplorer when the session changes", () => {
  type Login = { token: string | null; user: CurrentUser | null; server: string };
  const demo = { id: "user-demo", email: "demo@korvane.local", role: "admin" } as CurrentUser;
  const first: Login = { token: "token-1", user: demo, server: "http://one.test" };
  const view = (login: Login) => {
    setSignedIn(login.token, login.user);
    setConfiguredBaseUrl(login.server);
    return (
      <Pane>
        <FolderExplorer accessToken={login.token} rootPath="small" onOpenDocument={() => {}} />
      </Pane>
    );
  };

  it.each<[string, Login, boolean]>([
    ["a renewed token of the same user keeps the open folder", { ...first, token: "token-2" }, true],
    ["another user starts a closed tree", { ...first, token: "token-2", user: { ...demo, id: "user-other" } }, false],
    ["another server starts a closed tree", { ...first, token: "token-2", server: "http://two.test" }, false],
  ])("%s", async (_name, next, keeps) => {
    const rendered = render(view(first));
    fireEvent.click(await screen.findByText("sub"));
    await screen.findByText(noteName(1));
    await act(async () => rendered.rerender(view(next)));
    await screen.findByText("sub");
    expect(screen.queryByText(noteName(1)) !== null).toBe(keeps);
    rendered.unmount();
    setSignedIn(null, null);
  });
});
