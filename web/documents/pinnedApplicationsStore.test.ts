import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  backfillPinnedApplications,
  getPinnedApplications,
  healDocumentId,
  pinApplication,
  pinnedApplicationsInstanceId,
  setPinnedApplicationsInstance,
  unpinApplication,
  type PinnedApplicationDto,
} from "./pinnedApplicationsStore";

type Call = {
  command: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
};
let calls: Call[];

function dto(id: string, path: string, position: number, documentId: string | null = null): PinnedApplicationDto {
  return { id, document_id: documentId, path, title: path, icon: "kanban", position, created_at: "", updated_at: "" };
}

async function flush() {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

function pending(command: string): Call[] {
  return calls.filter((call) => call.command === command);
}

async function startWith(list: PinnedApplicationDto[]) {
  setPinnedApplicationsInstance("u1@http://a", "t1");
  const loading = backfillPinnedApplications();
  await flush();
  pending("korvane_pinned_apps_list").at(-1)!.resolve(list);
  await loading;
}

beforeEach(() => {
  calls = [];
  localStorage.clear();
  localStorage.setItem("korvane.pinnedApplications.migratedAt.v1", "2026-01-01T00:00:00.000Z");
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  window.__KORVANE__ = {
    invoke: (command, args) =>
      new Promise((resolve, reject) => calls.push({ command, args: args ?? {}, resolve, reject })),
    listen: () => () => {},
  };
});

afterEach(() => {
  setPinnedApplicationsInstance(null);
  delete window.__KORVANE__;
  vi.restoreAllMocks();
});

const positions = () => getPinnedApplications().map((pin) => [pin.id, pin.position]);

describe("pinApplication", () => {
  it("puts a new pin first at one below the smallest position, and replaces a pin of the same path", async () => {
    await startWith([]);
    const first = pinApplication({ path: "a.html", title: " ", icon: "" });
    expect(getPinnedApplications()[0]).toMatchObject({ title: "a.html", icon: "layout-dashboard", position: -1 });
    pending("korvane_pinned_apps_upsert")[0]!.resolve(dto("p1", "a.html", -1));
    await first;
    const second = pinApplication({ path: "b/c.html", title: "", icon: "map" });
    expect(pending("korvane_pinned_apps_upsert")[1]!.args).toMatchObject({
      position: -2,
      title: "c.html",
      documentId: null,
    });
    pending("korvane_pinned_apps_upsert")[1]!.resolve(dto("p2", "b/c.html", -2));
    await second;
    expect(positions()).toEqual([
      ["p2", -2],
      ["p1", -1],
    ]);
  });

  it("keeps the id, document id, title, icon and place of a pin whose path is pinned again", async () => {
    const stored: PinnedApplicationDto = {
      ...dto("p2", "apps/board.html", 2, "doc-2"),
      title: "Sales board",
      icon: "map",
    };
    await startWith([dto("p1", "a.html", 1), stored]);
    const before = getPinnedApplications();
    const pin = pinApplication({ path: "apps/board.html", title: "board.html", icon: "kanban" });
    expect(getPinnedApplications()).toEqual(before);
    expect(pending("korvane_pinned_apps_upsert")[0]!.args).toMatchObject({
      documentId: "doc-2",
      path: "apps/board.html",
      title: "Sales board",
      icon: "map",
      position: 2,
    });
    pending("korvane_pinned_apps_upsert")[0]!.resolve(stored);
    await expect(pin).resolves.toMatchObject({ id: "p2", documentId: "doc-2", title: "Sales board", icon: "map" });
    expect(getPinnedApplications()).toEqual(before);
  });

  it("restores the list exactly, replaced entry included, when the upsert fails", async () => {
    await startWith([dto("p1", "a.html", 1), dto("p2", "b.html", 2)]);
    const before = getPinnedApplications();
    const pin = pinApplication({ path: "a.html", title: "A again", icon: "map" });
    expect(getPinnedApplications().map((p) => p.path)).toEqual(["a.html", "b.html"]);
    pending("korvane_pinned_apps_upsert")[0]!.reject(new Error("down"));
    await expect(pin).rejects.toThrow("down");
    expect(getPinnedApplications()).toEqual(before);
  });

  it("stores the answer under the instance that was active when the pin started", async () => {
    await startWith([]);
    const pin = pinApplication({ path: "a.html", title: "A", icon: "map" });
    setPinnedApplicationsInstance("u2@http://b", "t2");
    pending("korvane_pinned_apps_upsert")[0]!.resolve(dto("p1", "a.html", -1));
    await pin;
    expect(getPinnedApplications()).toEqual([]);
    setPinnedApplicationsInstance("u1@http://a", "t1");
    expect(getPinnedApplications().map((p) => p.id)).toEqual(["p1"]);
  });

  it("fails without an instance", async () => {
    await expect(pinApplication({ path: "a", title: "", icon: "" })).rejects.toThrow(
      "No active instance. Log in first.",
    );
  });
});

describe("unpinApplication", () => {
  it("puts a pin back at its place when the delete fails", async () => {
    await startWith([dto("p1", "a", 1), dto("p3", "c", 3), dto("p5", "e", 5)]);
    const unpin = unpinApplication("p3");
    expect(positions()).toEqual([
      ["p1", 1],
      ["p5", 5],
    ]);
    pending("korvane_pinned_apps_delete")[0]!.reject(new Error("nope"));
    await expect(unpin).rejects.toThrow("nope");
    expect(positions()).toEqual([
      ["p1", 1],
      ["p3", 3],
      ["p5", 5],
    ]);
  });

  it("waits for an optimistic pin's upsert and deletes the stored id", async () => {
    await startWith([]);
    const pin = pinApplication({ path: "a.html", title: "A", icon: "map" });
    const optimisticId = getPinnedApplications()[0]!.id;
    const unpin = unpinApplication(optimisticId);
    await flush();
    expect(pending("korvane_pinned_apps_delete")).toHaveLength(0);
    pending("korvane_pinned_apps_upsert")[0]!.resolve(dto("p9", "a.html", -1));
    await pin;
    await flush();
    expect(pending("korvane_pinned_apps_delete").map((call) => call.args.id)).toEqual(["p9"]);
    pending("korvane_pinned_apps_delete")[0]!.resolve(null);
    await unpin;
    expect(getPinnedApplications()).toEqual([]);
  });
});

describe("healDocumentId and backfill", () => {
  it("fills in a missing document id once and replaces the pin with the stored one", async () => {
    await startWith([dto("p1", "a", 1)]);
    healDocumentId("p1", "doc-1");
    expect(getPinnedApplications()[0]!.documentId).toBe("doc-1");
    expect(pending("korvane_pinned_apps_upsert")[0]!.args).toMatchObject({
      documentId: "doc-1",
      path: "a",
      position: 1,
    });
    healDocumentId("p1", "doc-2");
    expect(pending("korvane_pinned_apps_upsert")).toHaveLength(1);
  });

  it("uploads the old list, skipping entries without a path, then removes it", async () => {
    localStorage.removeItem("korvane.pinnedApplications.migratedAt.v1");
    localStorage.setItem(
      "korvane.sidebarApplications",
      JSON.stringify([{ path: "a", title: "A" }, { title: "no path" }, 7, { path: "b", icon: 3 }]),
    );
    setPinnedApplicationsInstance("u1@http://a", "t1");
    const run = backfillPinnedApplications();
    await flush();
    const uploads = pending("korvane_pinned_apps_upsert");
    expect(uploads.map((call) => [call.args.path, call.args.title, call.args.icon, call.args.position])).toEqual([
      ["a", "A", "layout-dashboard", 0],
      ["b", "", "layout-dashboard", 2],
    ]);
    uploads.forEach((call, index) => call.resolve(dto(`p${index}`, String(call.args.path), index)));
    await flush();
    pending("korvane_pinned_apps_list")[0]!.resolve([]);
    await run;
    expect(localStorage.getItem("korvane.sidebarApplications")).toBeNull();
    expect(localStorage.getItem("korvane.pinnedApplications.migratedAt.v1")).not.toBeNull();
  });

  it("keeps the old list for the next session when an upload fails", async () => {
    localStorage.removeItem("korvane.pinnedApplications.migratedAt.v1");
    localStorage.setItem("korvane.sidebarApplications", JSON.stringify([{ path: "a" }]));
    setPinnedApplicationsInstance("u1@http://a", "t1");
    const run = backfillPinnedApplications();
    await flush();
    pending("korvane_pinned_apps_upsert")[0]!.reject(new Error("x"));
    await flush();
    pending("korvane_pinned_apps_list")[0]!.resolve([]);
    await run;
    expect(localStorage.getItem("korvane.sidebarApplications")).not.toBeNull();
    expect(localStorage.getItem("korvane.pinnedApplications.migratedAt.v1")).toBeNull();
  });
});

describe("the served list", () => {
  it("reads pins as the server keeps them, an unset document id left out or null", async () => {
    const served: PinnedApplicationDto[] = [
      {
        id: "p1",
        document_id: "doc-1",
        path: "apps/a.html",
        title: "A",
        icon: "map",
        position: 0,
        created_at: "2026-01-01T00:00:00Z",
        updated_at: "2026-01-02T00:00:00Z",
      },
      {
        id: "p2",
        path: "apps/b.html",
        title: "B",
        icon: "kanban",
        position: 1,
        created_at: "2026-01-01T00:00:00Z",
        updated_at: "2026-01-01T00:00:00Z",
      },
      { id: "p3", document_id: null, path: "c.html", title: "", icon: "", position: 2, created_at: "", updated_at: "" },
    ];
    await startWith(served);
    expect(getPinnedApplications()).toEqual([
      { id: "p1", documentId: "doc-1", path: "apps/a.html", title: "A", icon: "map", position: 0 },
      { id: "p2", documentId: null, path: "apps/b.html", title: "B", icon: "kanban", position: 1 },
      { id: "p3", documentId: null, path: "c.html", title: "", icon: "", position: 2 },
    ]);
  });
});

describe("pinnedApplicationsInstanceId", () => {
  it("gives one instance per user whatever the letter case or a trailing slash of the server address", () => {
    const ids = ["https://Korvane.Example.com/", "https://korvane.example.com", "HTTPS://KORVANE.EXAMPLE.COM"].map(
      (url) => pinnedApplicationsInstanceId("user_1", url),
    );
    expect(new Set(ids)).toEqual(new Set(["user_1@https://korvane.example.com"]));
    expect(pinnedApplicationsInstanceId("user_2", "https://korvane.example.com")).not.toBe(ids[0]);
  });
});
