import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FileAreaSidebar } from "./FileAreaSidebar";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import type { KnowledgeFolder } from "./knowledgeRecords";

// The fake client: every command waits until the test answers it.
type Call = { command: string; args: Record<string, unknown>; resolve: (value: unknown) => void };
let calls: Call[];

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  window.__KORVANE__ = {
    invoke: (command, args) => new Promise((resolve) => calls.push({ command, args: args ?? {}, resolve })),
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
      <FileAreaSidebar accessToken="token" activePath={null} knowledgeEvent={event} onOpenDocument={() => {}} />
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
