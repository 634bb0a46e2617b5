import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { useServer, type TestSocket } from "./helpers.js";

const server = useServer();

function multipart(
  boundary: string,
  parts: { name: string; filename?: string; type?: string; data: string | Buffer }[],
): Buffer {
  const chunks: Buffer[] = [];
  for (const part of parts) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${part.name}"`;
    if (part.filename !== undefined)
      head += `; filename="${part.filename.replace(/(["\\])/g, "\\$1")}"\r\nContent-Type: ${part.type ?? "application/octet-stream"}`;
    chunks.push(Buffer.from(`${head}\r\n\r\n`), Buffer.from(part.data), Buffer.from("\r\n"));
  }
  chunks.push(Buffer.from(`--${boundary}--\r\n`));
  return Buffer.concat(chunks);
}

async function events(access: string): Promise<TestSocket> {
  const socket = await server().socket("/v1/knowledge/events");
  socket.send({ type: "authenticate", request_id: "auth", access_token: access, after_id: 0 });
  await socket.next((frame) => frame.type === "ack");
  return socket;
}

const names = (tree: { entries: { path: string }[] }) => tree.entries.map((entry) => entry.path);

describe("knowledge tree", () => {
  it.each([
    ["the private area by default", "", ["~/raw/meeting-notes.md"]],
    [
      "one level",
      "?path=workspace&depth=1",
      [
        "workspace/assets",
        "workspace/dashboards",
        "workspace/decks",
        "workspace/handbook",
        "workspace/Roadmap notes.md",
        "workspace/Roadmap.md",
        "workspace/Welcome.md",
      ],
    ],
    [
      "two levels",
      "?path=workspace%2Fhandbook&depth=2",
      ["workspace/handbook/Onboarding.md", "workspace/handbook/Policies.md"],
    ],
    [
      "a cleaned path",
      "?path=%20workspace//handbook/%20",
      ["workspace/handbook/Onboarding.md", "workspace/handbook/Policies.md"],
    ],
    ["a folder the user belongs to", "?path=strategy", ["strategy/Plan.md"]],
    ["the root", "?path=", ["workspace", "~", "skills", "strategy", "finance"]],
  ])("lists %s", async (_name, query, paths) => {
    const { access } = await server().login();
    const tree = await server().ok("GET", `/v1/knowledge/tree${query}`, { token: access });
    expect(names(tree)).toEqual(paths);
  });

  it("describes entries with their fields in order", async () => {
    const { access } = await server().login();
    const tree = await server().ok("GET", "/v1/knowledge/tree?path=workspace%2Fassets", { token: access });
    expect(tree.root).toBe("workspace/assets");
    expect(tree.entries[0]).toEqual({
      name: "logo.png",
      path: "workspace/assets/logo.png",
      type: "file_asset",
      size_bytes: 70,
      updated_at: expect.any(String),
      content_type: "image/png",
    });
    expect(Object.keys(tree.entries[0])).toEqual(["name", "path", "type", "size_bytes", "updated_at", "content_type"]);
  });

  it.each([
    ["an absolute path", "?path=%2Fworkspace", 400, "invalid_path"],
    ["a dot segment", "?path=workspace%2F..%2F~", 400, "invalid_path"],
    ["another user's private area", "?path=~user_owner", 400, "invalid_path"],
    ["a folder the user is not in", "?path=nonexistent", 404, "not_found"],
    ["a missing folder", "?path=workspace%2Fnope", 404, "not_found"],
    ["a document", "?path=workspace%2FWelcome.md", 422, "not_a_directory"],
    ["a bad depth", "?path=workspace&depth=two", 422, "validation_failed"],
  ])("refuses %s", async (_name, query, status, code) => {
    const { access } = await server().login();
    const answer = await server().call("GET", `/v1/knowledge/tree${query}`, { token: access });
    expect(answer.status).toBe(status);
    expect(answer.body).toMatchObject({ error: { code } });
  });

  it("keeps each user's private area apart", async () => {
    const demo = await server().login();
    const member = await server().login("member@korvane.local", "member-password");
    await server().ok("PUT", "/v1/knowledge/documents/~/notes/Ideas.md/update", {
      token: demo.access,
      json: {
        content: "# Mine",
        revision: (await server().ok("GET", "/v1/knowledge/documents/~/notes/Ideas.md", { token: demo.access }))
          .revision,
      },
    });
    const theirs = await server().ok("GET", "/v1/knowledge/documents/~/notes/Ideas.md", { token: member.access });
    expect(theirs.content).not.toBe("# Mine");
    expect((await server().call("GET", "/v1/knowledge/tree?path=finance", { token: member.access })).status).toBe(404);
  });
});

describe("documents", () => {
  it("reads a document with its fields in order", async () => {
    const { access } = await server().login();
    const doc = await server().ok("GET", "/v1/knowledge/documents/workspace/Welcome.md", { token: access });
    expect(Object.keys(doc)).toEqual([
      "id",
      "path",
      "title",
      "content",
      "revision",
      "createdAt",
      "updatedAt",
      "metadata",
    ]);
    expect(doc).toMatchObject({
      path: "workspace/Welcome.md",
      title: "Welcome",
      metadata: { live_sync: false, content_type: "text/markdown" },
    });
  });

  it("updates with the current revision, refuses a stale one with 409, and tells the socket", async () => {
    const { access } = await server().login();
    const socket = await events(access);
    const path = "/v1/knowledge/documents/workspace/Roadmap.md";
    const before = await server().ok("GET", path, { token: access });
    const result = await server().ok("PUT", `${path}/update`, {
      token: access,
      json: { content: "# New", revision: before.revision, origin: "window-1" },
    });
    expect(Object.keys(result)).toEqual(["id", "path", "revision", "content_sha256", "source", "metadata"]);
    expect(result.revision).not.toBe(before.revision);
    expect(result.content_sha256).toBe(createHash("sha256").update("# New").digest("hex"));

    const stale = await server().call("PUT", `${path}/update`, {
      token: access,
      json: { content: "# Other", revision: before.revision },
    });
    expect(stale.status).toBe(409);
    expect(stale.body).toMatchObject({ error: { code: "stale_revision" } });
    expect((await server().ok("GET", path, { token: access })).content).toBe("# New");

    const event = await socket.next((frame) => frame.type === "knowledge.event");
    expect(event).toEqual({
      type: "knowledge.event",
      event_id: expect.any(Number),
      event_type: "knowledge.file_changed",
      action: "updated",
      path: "workspace/Roadmap.md",
      parent_path: "workspace",
      payload: { origin: "window-1", source: "user", revision: result.revision },
      created_at: expect.any(String),
    });
  });

  it.each([
    ["a reader in a folder", "finance/Budget.md", 403],
    ["a missing document", "workspace/Missing.md", 404],
    ["a file asset", "workspace/assets/logo.png", 404],
  ])("refuses an update by %s", async (_name, path, status) => {
    const { access } = await server().login();
    const answer = await server().call("PUT", `/v1/knowledge/documents/${path}/update`, {
      token: access,
      json: { content: "x", revision: "1" },
    });
    expect(answer.status).toBe(status);
  });

  it("switches live sync and hands a document to the assistant", async () => {
    const { access } = await server().login();
    const toggled = await server().ok("PUT", "/v1/knowledge/documents/workspace/Welcome.md/live-sync", {
      token: access,
      json: { enabled: true },
    });
    expect(toggled).toEqual({
      id: expect.any(String),
      path: "workspace/Welcome.md",
      revision: expect.any(String),
      live_sync: true,
    });
    const handoff = await server().ok("POST", "/v1/knowledge/documents/brain-handoff", {
      token: access,
      json: { path: "workspace/Welcome.md" },
    });
    const conversation = await server().ok("GET", `/v1/chat-conversations/${handoff.conversation_id}`, {
      token: access,
    });
    expect(conversation.title).toBe("About Welcome");
  });

  it("serves file assets with their content type", async () => {
    const { access } = await server().login();
    const response = await fetch(`${server().url}/v1/knowledge/file-assets/workspace/assets/q3-report.pdf/content`, {
      headers: { authorization: `Bearer ${access}` },
    });
    expect(response.headers.get("content-type")).toBe("application/pdf");
    expect(
      Buffer.from(await response.arrayBuffer())
        .subarray(0, 5)
        .toString(),
    ).toBe("%PDF-");
  });
});

describe("knowledge events socket", () => {
  it("resumes after an id, and asks for a resync from an id it never issued", async () => {
    const { access } = await server().login();
    await server().ok("POST", "/__control/knowledge-events", { json: { path: "workspace/a.md", content: "a" } });
    const second = await server().ok("POST", "/__control/knowledge-events", {
      json: { path: "workspace/b.md", content: "b" },
    });
    expect(second.payload.source).toBe("agent");

    const socket = await server().socket("/v1/knowledge/events");
    socket.send({ type: "authenticate", request_id: "r", access_token: access, after_id: second.event_id - 1 });
    await socket.next((frame) => frame.type === "ack");
    expect((await socket.next((frame) => frame.type === "knowledge.event")).path).toBe("workspace/b.md");

    const ahead = await server().socket("/v1/knowledge/events");
    ahead.send({ type: "authenticate", request_id: "r", access_token: access, after_id: 999 });
    await ahead.next((frame) => frame.type === "ack");
    expect(await ahead.next()).toEqual({ type: "sync_required" });
  });

  it("sends private changes only to their owner and heartbeats on schedule", async () => {
    await server().ok("PATCH", "/__control/settings", { json: { heartbeat_ms: 50 } });
    const demo = await server().login();
    const member = await server().login("member@korvane.local", "member-password");
    const mine = await events(demo.access);
    const theirs = await events(member.access);
    await server().ok("POST", "/__control/knowledge-events", { json: { path: "~/notes/Secret.md", content: "x" } });
    await server().ok("POST", "/__control/knowledge-events", { json: { path: "workspace/Shared.md", content: "y" } });
    expect((await mine.next((frame) => frame.type === "knowledge.event")).path).toBe("~/notes/Secret.md");
    expect((await theirs.next((frame) => frame.type === "knowledge.event")).path).toBe("workspace/Shared.md");
    await theirs.next((frame) => frame.type === "heartbeat");
  });
});

describe("folders", () => {
  it("creates a folder with the creator as admin and lists it for members only", async () => {
    const demo = await server().login();
    const folder = await server().ok("POST", "/v1/knowledge/folders", {
      token: demo.access,
      json: { name: "Team Notes", members: [{ email: "member@korvane.local", role: "reader" }] },
    });
    expect(Object.keys(folder)).toEqual([
      "id",
      "name",
      "code",
      "path",
      "role",
      "status",
      "korvaneProjectId",
      "korvaneStoragePrefix",
      "trashedAt",
      "purgeAfter",
      "members",
    ]);
    expect(folder).toMatchObject({
      name: "Team Notes",
      code: "team-notes",
      role: "admin",
      status: "active",
      korvaneStoragePrefix: "folders/team-notes/",
    });
    expect(folder.members).toEqual([
      { userId: "user_demo", email: "demo@korvane.local", role: "admin" },
      { userId: "user_member", email: "member@korvane.local", role: "reader" },
    ]);
    const member = await server().login("member@korvane.local", "member-password");
    const listed = await server().ok("GET", "/v1/knowledge/folders", { token: member.access });
    expect(listed.folders.map((item: any) => [item.code, item.role])).toEqual([
      ["strategy", "writer"],
      ["team-notes", "reader"],
    ]);
    const owner = await server().login("owner@korvane.local", "owner-password");
    expect(
      (await server().ok("GET", "/v1/knowledge/folders", { token: owner.access })).folders.map(
        (item: any) => item.code,
      ),
    ).toEqual(["finance"]);
  });

  it.each([
    ["rename", "PATCH", "", { name: "Money" }],
    ["delete", "DELETE", "", undefined],
    ["add a member", "PUT", "/members/by-email", { email: "member@korvane.local", role: "reader" }],
  ])("lets only folder admins %s", async (_name, method, suffix, json) => {
    const { access } = await server().login();
    const answer = await server().call(method, `/v1/knowledge/folders/folder_finance${suffix}`, {
      token: access,
      json,
    });
    expect(answer.status).toBe(403);
  });

  it("manages members and keeps a last admin", async () => {
    const { access } = await server().login();
    const base = "/v1/knowledge/folders/folder_strategy";
    const added = await server().ok("PUT", `${base}/members/by-email`, {
      token: access,
      json: { email: "OWNER@korvane.local", role: "writer" },
    });
    expect(added.members.map((member: any) => member.userId)).toContain("user_owner");
    const updated = await server().ok("PUT", `${base}/members/user_owner`, { token: access, json: { role: "admin" } });
    expect(updated.members.find((member: any) => member.userId === "user_owner").role).toBe("admin");
    expect((await server().call("DELETE", `${base}/members/user_owner`, { token: access })).status).toBe(204);
    expect(
      (await server().call("PUT", `${base}/members/user_demo`, { token: access, json: { role: "reader" } })).body,
    ).toMatchObject({ error: { code: "last_admin" } });
    expect(
      (
        await server().call("PUT", `${base}/members/by-email`, {
          token: access,
          json: { email: "ghost@korvane.local", role: "reader" },
        })
      ).status,
    ).toBe(404);
    expect(
      (await server().call("PUT", `${base}/members/user_member`, { token: access, json: { role: "owner" } })).status,
    ).toBe(422);
  });

  it("moves a deleted folder out of sight and announces folder changes", async () => {
    const { access } = await server().login();
    const socket = await events(access);
    await server().ok("PATCH", "/v1/knowledge/folders/folder_strategy", { token: access, json: { name: "Plans" } });
    expect(await socket.next((frame) => frame.type === "knowledge.event")).toMatchObject({
      event_type: "folder",
      action: "renamed",
      path: "strategy",
    });
    expect((await server().call("DELETE", "/v1/knowledge/folders/folder_strategy", { token: access })).status).toBe(
      204,
    );
    expect(
      (await server().ok("GET", "/v1/knowledge/folders", { token: access })).folders.map((item: any) => item.id),
    ).toEqual(["folder_finance"]);
    expect((await server().call("GET", "/v1/knowledge/documents/strategy/Plan.md", { token: access })).status).toBe(
      404,
    );
  });
});

describe("file drops", () => {
  const boundary = "korvane-0123";
  const drop = (access: string, parts: Parameters<typeof multipart>[1]) =>
    server().call("POST", "/v1/file-drops", {
      token: access,
      body: multipart(boundary, parts),
      headers: { "content-type": `multipart/form-data; boundary=${boundary}` },
    });

  it("moves a batch through its states and files the documents", async () => {
    const { access } = await server().login();
    const created = await drop(access, [
      { name: "scope", data: "private" },
      { name: "destination_path", data: "~/raw" },
      {
        name: "files",
        filename: 'notes "q3".md',
        type: "text/markdown",
        data: `# Q3\r\n--${boundary}-not-the-boundary\r\nstill content`,
      },
      { name: "files", filename: "empty.bin", data: "" },
    ]);
    expect(created.status).toBe(201);
    const batch = created.body as any;
    expect(Object.keys(batch)).toEqual([
      "batch_id",
      "status",
      "scope",
      "destination_path",
      "files",
      "created_at",
      "updated_at",
    ]);
    expect(batch).toMatchObject({ status: "queued", scope: "private", destination_path: "~/raw" });
    const statuses = [];
    let last;
    for (let poll = 0; poll < 3; poll += 1) {
      last = await server().ok("GET", `/v1/file-drops/${batch.batch_id}`, { token: access });
      statuses.push(last.status);
    }
    expect(statuses).toEqual(["processing", "partial_failed", "partial_failed"]);
    expect(last.files.map((file: any) => [file.filename, file.status, file.path, file.error_code])).toEqual([
      ['notes "q3".md', "completed", '~/raw/notes "q3".md', null],
      ["empty.bin", "failed", null, "empty_file"],
    ]);
    const doc = await server().ok("GET", `/v1/knowledge/documents/~/raw/${encodeURIComponent('notes "q3".md')}`, {
      token: access,
    });
    expect(doc.content).toBe(`# Q3\r\n--${boundary}-not-the-boundary\r\nstill content`);
  });

  it("returns the same batch for a repeated idempotency key", async () => {
    const { access } = await server().login();
    const parts = [
      { name: "scope", data: "workspace" },
      { name: "idempotency_key", data: "once" },
      { name: "files", filename: "a.txt", data: "a" },
    ];
    const first = (await drop(access, parts)).body as any;
    const again = await drop(access, parts);
    expect(again.status).toBe(200);
    expect((again.body as any).batch_id).toBe(first.batch_id);
    expect(first.destination_path).toBe("workspace/raw");
  });

  it.each([
    ["no files", [{ name: "scope", data: "private" }], 422],
    [
      "an unknown scope",
      [
        { name: "scope", data: "public" },
        { name: "files", filename: "a.txt", data: "a" },
      ],
      422,
    ],
    [
      "a destination outside the scope",
      [
        { name: "scope", data: "private" },
        { name: "destination_path", data: "workspace" },
        { name: "files", filename: "a.txt", data: "a" },
      ],
      422,
    ],
    [
      "a read-only destination",
      [
        { name: "scope", data: "workspace" },
        { name: "destination_path", data: "finance" },
        { name: "files", filename: "a.txt", data: "a" },
      ],
      403,
    ],
  ])("refuses %s", async (_name, parts, status) => {
    const { access } = await server().login();
    expect((await drop(access, parts)).status).toBe(status);
  });

  it("refuses a body that is not multipart", async () => {
    const { access } = await server().login();
    expect((await server().call("POST", "/v1/file-drops", { token: access, json: {} })).status).toBe(415);
  });
});
