// A server given a state file finds what its users did after a restart, a kill in the middle of a save leaves
// the last whole state, and a file it cannot read is kept aside, never overwritten.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { watch } from "node:fs";
import { mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadStateFile } from "../src/persistence/stateFile.js";
import { startDevServer } from "../src/server.js";
import { TestServer } from "./helpers.js";

let folder = "";
let stateFile = "";
const started: TestServer[] = [];

beforeEach(async () => {
  folder = await mkdtemp(join(tmpdir(), "devserver-state-"));
  stateFile = join(folder, "state.json");
});

afterEach(async () => {
  for (const server of started.splice(0)) await server.server.close();
  vi.restoreAllMocks();
  await rm(folder, { recursive: true, force: true });
});

async function start(test = false): Promise<TestServer> {
  const server = new TestServer(await startDevServer({ port: 0, test, stateFile }));
  started.push(server);
  return server;
}

async function restart(server: TestServer, test = false): Promise<TestServer> {
  started.splice(started.indexOf(server), 1);
  await server.server.close();
  return start(test);
}

function multipart(filename: string, bytes: Buffer): { body: Buffer; headers: Record<string, string> } {
  const boundary = "state-file-test";
  return {
    body: Buffer.concat([
      Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${filename}"\r\n\r\n`),
      bytes,
      Buffer.from(`\r\n--${boundary}--\r\n`),
    ]),
    headers: { "content-type": `multipart/form-data; boundary=${boundary}` },
  };
}

describe("state file", () => {
  it("keeps accounts, tokens, conversations, knowledge and uploads across a restart", async () => {
    let server = await start();
    await server.ok("POST", "/v1/auth/register", {
      json: { email: "kept@korvane.local", password: "kept-password", invite_key: "" },
    });
    const demo = await server.login();
    const conversation = await server.ok("POST", "/v1/chat-conversations", {
      token: demo.access,
      json: { title: null, message: "Keep this", attachments: null, project_id: null, scoped_korvane_path: null },
    });
    const welcome = await server.ok("GET", "/v1/knowledge/documents/workspace/Welcome.md", { token: demo.access });
    await server.ok("PUT", "/v1/knowledge/documents/workspace/Welcome.md/update", {
      token: demo.access,
      json: { content: "# Changed before the restart\n", revision: welcome.revision },
    });
    const bytes = Buffer.from([0, 1, 2, 255, 254]);
    const upload = await server.ok("POST", "/v1/chat/uploads", { token: demo.access, ...multipart("kept.bin", bytes) });

    server = await restart(server);
    await server.login("kept@korvane.local", "kept-password");
    const list = await server.ok("GET", "/v1/chat-conversations", { token: demo.access });
    expect(list.conversations.map((item: { id: string }) => item.id)).toContain(conversation.id);
    expect(
      (await server.ok("GET", "/v1/knowledge/documents/workspace/Welcome.md", { token: demo.access })).content,
    ).toBe("# Changed before the restart\n");
    const content = await fetch(
      `${server.url}/v1/knowledge/file-assets/${upload.path.split("/").map(encodeURIComponent).join("/")}/content`,
      { headers: { authorization: `Bearer ${demo.access}` } },
    );
    expect(Buffer.from(await content.arrayBuffer())).toEqual(bytes);
    const renewed = await server.ok("POST", "/v1/auth/refresh", { json: { refresh_token: demo.refresh } });
    expect(renewed.tokens).toMatchObject({ access_token: expect.any(String) });
  });

  it("brings back a turn that was running as one the client recovers", async () => {
    let server = await start(true);
    await server.ok("POST", "/__control/chat-script", { json: { pauseBeforeSteps: [1] } });
    const { access } = await server.login();
    const socket = await server.socket("/v1/chat-stream");
    socket.send({ type: "authenticate", request_id: "auth", access_token: access });
    await socket.next((frame) => frame.type === "ack");
    socket.send({
      type: "start_turn",
      request_id: "start",
      idempotency_key: "kept-turn",
      conversation: { attachments: [], project_id: null, scoped_korvane_path: null },
      message: "Interrupted by a restart",
    });
    const ack = await socket.next((frame) => frame.type === "ack" && frame.request_id === "start");
    socket.close();
    const status = `/v1/chat-conversations/${ack.conversation_id}/turns/${ack.turn_id}/recover-partial-status`;
    expect((await server.ok("GET", status, { token: access })).status).toBe("wait");

    server = await restart(server, true);
    expect((await server.ok("GET", status, { token: access })).status).toBe("needs_client_partial");
  });

  it("leaves the last whole state when the saving process is killed mid-write", async () => {
    const child = spawn(
      process.execPath,
      ["--import", "tsx", fileURLToPath(new URL("./savingChild.ts", import.meta.url)), stateFile],
      { stdio: ["ignore", "pipe", "inherit"] },
    );
    const exited = once(child, "exit");
    let output = "";
    let last = 0;
    await new Promise<void>((resolve) => {
      child.stdout.on("data", (chunk: Buffer) => {
        output += chunk.toString();
        last = Number(/saved (\d+)\n$/.exec(output)?.[1] ?? last);
        if (last >= 3) resolve();
      });
    });
    // Several saves are whole on disk; the kill lands as the next one starts writing into the folder.
    const watcher = watch(folder);
    await once(watcher, "change");
    child.kill("SIGKILL");
    watcher.close();
    await exited;

    const reports: string[] = [];
    const state = await loadStateFile(stateFile, (line) => reports.push(line));
    expect(reports).toEqual([]);
    const version = state?.knowledge.get("workspace/version.md");
    expect(version?.kind === "document" && Number(version.content)).toBeGreaterThanOrEqual(last);
    // What the cut write left is cleared away at the load.
    expect((await readdir(folder)).sort()).toEqual(["state.json", "state.json.blobs"]);
  });

  it.each([
    ["an empty file", ""],
    ["text that is not JSON", '{"format":"korvane-devserver-state","vers'],
    ["another format", JSON.stringify({ format: "something-else", version: 1, state: {} })],
    ["another version", JSON.stringify({ format: "korvane-devserver-state", version: 99, state: {} })],
    [
      "a field of the wrong shape",
      JSON.stringify({ format: "korvane-devserver-state", version: 1, state: { clock: 0 } }),
    ],
  ])("keeps %s aside and starts from the demo workspace", async (_name, content) => {
    await writeFile(stateFile, content);
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const server = await start();
    await server.login();

    const aside = (await readdir(folder)).filter((name) => name.startsWith("state.json.corrupt-"));
    expect(aside).toHaveLength(1);
    expect(await readFile(join(folder, aside[0]!), "utf8")).toBe(content);
    expect(errors).toHaveBeenCalledWith(expect.stringContaining(join(folder, aside[0]!)));
    await server.server.close();
    started.splice(0);
    // What it saved since is a whole state of its own.
    expect(await loadStateFile(stateFile, () => {})).not.toBeNull();
  });

  it("keeps a state whose uploaded bytes are gone aside, not half loaded", async () => {
    const server = await start();
    const demo = await server.login();
    await server.ok("POST", "/v1/chat/uploads", { token: demo.access, ...multipart("gone.bin", Buffer.from("gone")) });
    await server.server.close();
    started.splice(0);
    const blobs = `${stateFile}.blobs`;
    const [first] = await readdir(blobs);
    const saved = await readFile(stateFile, "utf8");
    await rm(join(blobs, first!));
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});

    await start();
    const aside = (await readdir(folder)).filter((name) => /^state\.json\.corrupt-[^.]+$/.test(name));
    expect(aside).toHaveLength(1);
    expect(await readFile(join(folder, aside[0]!), "utf8")).toBe(saved);
    expect(await readdir(folder)).toContain(`${aside[0]}.blobs`);
    expect(errors).toHaveBeenCalledWith(expect.stringContaining("cannot be read"));
  });
});
