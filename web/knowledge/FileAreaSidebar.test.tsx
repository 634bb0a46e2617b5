import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FileAreaSidebar } from "./FileAreaSidebar";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import { setConfiguredBaseUrl, setSignedIn } from "../shared/session";
import type { CurrentUser } from "../client/records";
import type { KnowledgeFolder } from "./knowledgeRecords";

// The fake client: every command waits until the test answers it.
type Call = {
  command: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
};
let calls: Call[];

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  window.__KORVANE__ = {
    invoke: (command, args) =>
      new Promise((resolve, reject) => calls.push({ command, args: args ?? {}, resolve, reject })),
    listen: () => () => {},
  };
});

afterEach(() => {
  delete window.__KORVANE__;
  vi.useRealTimers();
});

const callsOf = (command: string, path?: string) =>
  calls.filter((call) => call.command === command && (path === undefined || call.args.path === path));

async function answer(call: Call, value: unknown) {
  await act(async () => call.resolve(value));
}

function folder(name: string, role: string): KnowledgeFolder {
  return { id: `id-${name}`, name, code: name.toLowerCase(), role, members: [] } as unknown as KnowledgeFolder;
}

const entry = (path: string, updatedAt = "t1") => ({
  name: path.split("/").at(-1)!,
  path,
  type: "document",
  size_bytes: 1,
  updated_at: updatedAt,
  content_type: "text/markdown",
});

function sidebar() {
  const view = (event: KnowledgeEvent | null) => (
    <MemoryRouter>
      <div className="test-pane" style={{ overflowY: "auto" }}>
        <FileAreaSidebar accessToken="token" activePath={null} knowledgeEvent={event} onOpenDocument={() => {}} />
      </div>
    </MemoryRouter>
  );
  const rendered = render(view(null));
  let id = 0;
  // Each event is a render of its own, as the socket delivers them.
  const storm = async (count: number, fields: Partial<KnowledgeEvent>) => {
    for (let index = 0; index < count; index += 1) {
      id += 1;
      const event = { type: "knowledge.event", event_id: id, action: "changed", payload: {}, ...fields };
      await act(async () => rendered.rerender(view(event as KnowledgeEvent)));
    }
  };
  return { storm };
}

const tree = () => screen.getByRole("navigation", { name: "File areas" });

describe("FileAreaSidebar folders", () => {
  it("offers member and menu actions only on the folder the user administers", async () => {
    sidebar();
    await answer(callsOf("korvane_knowledge_folders")[0]!, {
      folders: [folder("Board", "admin"), folder("Drafts", "writer"), folder("Minutes", "reader")],
    });
    const actions = within(tree())
      .getAllByRole("button")
      .map((button) => button.getAttribute("aria-label"))
      .filter((label) => label !== null && / members$| folder menu$/.test(label));
    expect(actions).toEqual(["Manage Board members", "Board folder menu"]);
  }, 15_000);

  it.each([
    ["a new folder", () => fireEvent.click(within(tree()).getByRole("button", { name: "Add folder" })), ""],
    [
      "a renamed folder",
      () => {
        fireEvent.click(within(tree()).getByRole("button", { name: "Board folder menu" }));
        fireEvent.click(within(tree()).getByRole("menuitem", { name: "Rename" }));
      },
      "Board",
    ],
  ])(
    "names the field of %s with a label the user sees",
    async (_name, open, value) => {
      sidebar();
      await answer(callsOf("korvane_knowledge_folders")[0]!, { folders: [folder("Board", "admin")] });
      open();
      const field = within(tree()).getByRole("textbox", { name: "Folder name" });
      expect(field).toHaveValue(value);
      expect(field).toHaveFocus();
      expect(within(tree()).getByText("Folder name", { selector: "label" })).toBeVisible();
    },
    15_000,
  );
});

describe("FileAreaSidebar folder list reads", () => {
  const tooLarge = { code: "backend_error", message: "the response is larger than 64 MiB", status: null };
  const failed = Symbol("failed");
  it.each<[string, (unknown | typeof failed)[], string[], string | null]>([
    [
      "a reload that fails keeps the folders shown and says why",
      [{ folders: [folder("Board", "admin")] }, failed],
      ["Board"],
      "Server Error: the response is larger than 64 MiB",
    ],
    ["a first read that fails shows its error", [failed], [], "Server Error: the response is larger than 64 MiB"],
    [
      "a read that succeeds after a failure clears the error",
      [failed, { folders: [folder("Board", "admin")] }],
      ["Board"],
      null,
    ],
  ])("%s", async (_name, answers, shown, error) => {
    const { storm } = sidebar();
    for (const [index, value] of answers.entries()) {
      if (index > 0) await storm(1, { event_type: "folder", path: "board" });
      const call = callsOf("korvane_knowledge_folders")[index]!;
      if (value === failed) await act(async () => call.reject(tooLarge));
      else await answer(call, value);
    }
    const folders = [...tree().querySelectorAll(".file-area-row")].map((row) => row.textContent).slice(3);
    expect(folders).toEqual(shown);
    if (error === null) expect(within(tree()).queryByRole("alert")).toBeNull();
    else expect(within(tree()).getByRole("alert")).toHaveTextContent(error);
  });
});

describe("FileAreaSidebar event storms", () => {
  it("reloads the folder list at most once behind the one in flight, and shows the last answer", async () => {
    const { storm } = sidebar();
    const folders = () => callsOf("korvane_knowledge_folders");
    expect(folders()).toHaveLength(1);
    await storm(100, { event_type: "folder", path: "board" });
    expect(folders()).toHaveLength(1);
    await answer(folders()[0]!, { folders: [folder("Early", "admin")] });
    expect(folders()).toHaveLength(2);
    await storm(100, { event_type: "folder", path: "board" });
    await answer(folders()[1]!, { folders: [folder("Middle", "admin")] });
    expect(folders()).toHaveLength(3);
    await answer(folders()[2]!, { folders: [folder("Latest", "admin")] });
    expect(folders()).toHaveLength(3);
    expect(within(tree()).getByRole("button", { name: "Latest" })).toBeInTheDocument();
    expect(within(tree()).queryByRole("button", { name: "Middle" })).toBeNull();
  }, 30_000);

  it("lists a touched folder again at most once behind the listing in flight, and shows the last one", async () => {
    const { storm } = sidebar();
    await answer(callsOf("korvane_knowledge_folders")[0]!, { folders: [] });
    fireEvent.click(within(tree()).getByRole("button", { name: "Workspace" }));
    const listings = () => callsOf("korvane_knowledge_tree", "workspace");
    await answer(listings()[0]!, { root: "workspace", entries: [entry("workspace/a.md")] });
    await storm(100, { event_type: "knowledge.file_changed", path: "workspace/b.md", parent_path: "workspace" });
    expect(listings()).toHaveLength(2);
    await answer(listings()[1]!, { root: "workspace", entries: [entry("workspace/a.md")] });
    expect(listings()).toHaveLength(3);
    await answer(listings()[2]!, { root: "workspace", entries: [entry("workspace/a.md"), entry("workspace/b.md")] });
    expect(listings()).toHaveLength(3);
    expect(within(tree()).getByRole("button", { name: "b.md" })).toBeInTheDocument();
  }, 30_000);
});

// The sidebar under a session as the page has it: the token it is given, the user and server of the session.
type Login = { token: string | null; user: CurrentUser | null; server: string };

function signedInSidebar(login: Login) {
  const view = (token: string | null) => (
    <MemoryRouter>
      <FileAreaSidebar accessToken={token} activePath={null} knowledgeEvent={null} onOpenDocument={() => {}} />
    </MemoryRouter>
  );
  const enter = (next: Login) => {
    setSignedIn(next.token, next.user);
    setConfiguredBaseUrl(next.server);
  };
  enter(login);
  const rendered = render(view(login.token));
  return {
    change: async (next: Login) =>
      act(async () => {
        enter(next);
        rendered.rerender(view(next.token));
      }),
  };
}

// A change this window saved while a folder list read was on the way: the read may not hold it, so it is read
// again rather than shown.
const folderChanges = {
  async create() {
    fireEvent.click(within(tree()).getByRole("button", { name: "Add folder" }));
    fireEvent.change(within(tree()).getByLabelText("Folder name"), { target: { value: "Launch" } });
    fireEvent.click(within(tree()).getByRole("button", { name: "Create folder" }));
    await answer(callsOf("korvane_knowledge_folder_create")[0]!, folder("Launch", "admin"));
  },
  async delete() {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    fireEvent.click(within(tree()).getByRole("button", { name: "Launch folder menu" }));
    fireEvent.click(within(tree()).getByRole("menuitem", { name: "Delete" }));
    await answer(callsOf("korvane_knowledge_folder_delete")[0]!, null);
  },
};

it.each([
  ["a new folder was saved does not take the new folder away", "create", ["Board"], ["Board", "Launch"]],
  ["a folder was deleted does not bring the folder back", "delete", ["Board", "Launch"], ["Board"]],
] as const)("a folder list read while %s", async (_name, change, before, after) => {
  const session = signedInSidebar({ token: "token-1", user: { id: "u" } as CurrentUser, server: "http://one.test" });
  const list = (names: readonly string[]) => ({ folders: names.map((name) => folder(name, "admin")) });
  const shown = () => ["Board", "Launch"].filter((name) => within(tree()).queryByRole("button", { name }) !== null);
  await answer(callsOf("korvane_knowledge_folders")[0]!, list(before));
  // A renewed token reads the list again; its answer is still on the way when the change is saved.
  await session.change({ token: "token-2", user: { id: "u" } as CurrentUser, server: "http://one.test" });
  await folderChanges[change]();
  await answer(callsOf("korvane_knowledge_folders")[1]!, list(before));
  expect(shown()).toEqual(after);
  // It reads again, and the server's list is the one shown.
  await answer(callsOf("korvane_knowledge_folders")[2]!, list(after));
  expect(shown()).toEqual(after);
  cleanup();
  vi.restoreAllMocks();
});

describe("FileAreaSidebar when the session changes", () => {
  // Unmounted before the stores go back to their start, which would draw it once more outside act.
  afterEach(cleanup);
  const demo = { id: "user-demo", email: "demo@korvane.local", role: "admin" } as CurrentUser;
  const first: Login = { token: "token-1", user: demo, server: "http://one.test" };
  const workspaceRow = () => within(tree()).getByRole("button", { name: "Workspace" });
  const listings = () => callsOf("korvane_knowledge_tree", "workspace");

  it.each<[string, Login, boolean]>([
    ["a renewed token of the same user keeps the open folder", { ...first, token: "token-2" }, true],
    ["another user starts a closed tree", { ...first, token: "token-2", user: { ...demo, id: "user-other" } }, false],
    ["another server starts a closed tree", { ...first, token: "token-2", server: "http://two.test" }, false],
    ["a sign-out closes the tree", { ...first, token: null, user: null }, false],
  ])("%s", async (_name, next, keeps) => {
    const session = signedInSidebar(first);
    await answer(callsOf("korvane_knowledge_folders")[0]!, { folders: [folder("Board", "admin")] });
    fireEvent.click(workspaceRow());
    await answer(listings()[0]!, { root: "workspace", entries: [entry("workspace/a.md")] });
    await session.change(next);
    expect(within(tree()).queryByRole("button", { name: "a.md" }) !== null).toBe(keeps);
    expect(workspaceRow()).toHaveAttribute("aria-expanded", String(keeps));
  });

  it("shows a listing asked for before the token was renewed", async () => {
    const session = signedInSidebar(first);
    await answer(callsOf("korvane_knowledge_folders")[0]!, { folders: [] });
    fireEvent.click(workspaceRow());
    await session.change({ ...first, token: "token-2" });
    await answer(listings()[0]!, { root: "workspace", entries: [entry("workspace/a.md")] });
    expect(within(tree()).getByRole("button", { name: "a.md" })).toBeInTheDocument();
  });
});

// The layout jsdom lacks: a pane 600 px high over rows of 30 px, scrolled by `scrolled`.
function laidOutPane() {
  let scrolled = 0;
  const pane = () => document.querySelector<HTMLElement>(".test-pane")!;
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("test-pane") ? 600 : 0;
  });
  vi.spyOn(Element.prototype, "scrollTop", "get").mockImplementation(function (this: Element) {
    return this.classList.contains("test-pane") ? scrolled : 0;
  });
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const pane = this.classList.contains("test-pane");
    const box = { top: pane ? 0 : -scrolled, height: pane ? 600 : this.matches(".file-area-tree > li") ? 30 : 0 };
    return { ...box, bottom: box.top + box.height, left: 0, right: 0, width: 0, x: 0, y: box.top } as DOMRect;
  });
  return {
    scrollTo: async (top: number) => {
      scrolled = top;
      await act(async () => fireEvent.scroll(pane()));
    },
  };
}

const drawnFolders = () =>
  [...tree().querySelectorAll(".file-area-tree > li > .file-area-folder")].map((row) => row.textContent);

describe("FileAreaSidebar with ten thousand folders", () => {
  afterEach(() => vi.restoreAllMocks());
  const many = Array.from({ length: 10_000 }, (_, index) =>
    folder(`Folder ${String(index + 1).padStart(5, "0")}`, "reader"),
  );

  it("draws a window of the folders, and a folder far down is drawn and opens once scrolled to", async () => {
    const pane = laidOutPane();
    sidebar();
    await answer(callsOf("korvane_knowledge_folders")[0]!, { folders: many });
    const first = drawnFolders();
    expect(first.length).toBeGreaterThan(10);
    expect(first.length).toBeLessThan(100);
    expect(first.slice(0, 4)).toEqual(["Workspace", "Private", "Skills", "Folder 00001"]);

    // The three roots come first: folder 9,000 is the row at 9,002 × 30 px.
    await pane.scrollTo(9_002 * 30);
    const further = drawnFolders();
    expect(further.length).toBeLessThan(100);
    expect(further).toContain("Folder 09000");
    expect(further).not.toContain("Folder 00001");

    fireEvent.click(within(tree()).getByRole("button", { name: "Folder 09000" }));
    await answer(callsOf("korvane_knowledge_tree", "folder 09000")[0]!, { entries: [entry("folder 09000/plan.md")] });
    expect(within(tree()).getByRole("button", { name: "plan.md" })).toBeInTheDocument();
  }, 60_000);

  it("keeps the focused folder drawn while the list scrolls away from it", async () => {
    const pane = laidOutPane();
    sidebar();
    await answer(callsOf("korvane_knowledge_folders")[0]!, { folders: many });
    const focused = within(tree()).getByRole("button", { name: "Folder 00005" });
    act(() => focused.focus());
    await pane.scrollTo(5_000 * 30);
    expect(drawnFolders()).toContain("Folder 05000");
    expect(focused).toBeInTheDocument();
    expect(document.activeElement).toBe(focused);
    await pane.scrollTo(0);
    expect(drawnFolders().slice(0, 4)).toEqual(["Workspace", "Private", "Skills", "Folder 00001"]);
  }, 60_000);
});
