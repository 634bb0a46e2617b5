// A server given a state file finds what its users did after a restart, every change it answered survives a
// kill in the middle of a write, one server at a time uses a file, and a file it cannot read is kept aside,
// never overwritten.
import { spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { once } from "node:events";
import { appendFile, mkdtemp, readdir, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { systemFiles, type FileCalls } from "../src/persistence/files.js";
import type { StateStoreOptions } from "../src/persistence/stateFile.js";
import { readStateFile, writeCompacted } from "../src/persistence/stateFile.js";
import { encodeState } from "../src/persistence/snapshot.js";
import { startDevServer } from "../src/server.js";
import type { DevState } from "../src/state.js";
import { TestServer, type TestSocket } from "./helpers.js";
import { allowConnectionsTo } from "./realNetworkGuard.js";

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

async function start(test = false, stateStore?: StateStoreOptions): Promise<TestServer> {
  const server = new TestServer(await startDevServer({ port: 0, test, stateFile, stateStore }));
  started.push(server);
  return server;
}

async function stop(server: TestServer): Promise<void> {
  started.splice(started.indexOf(server), 1);
  await server.server.close();
}

async function restart(server: TestServer, test = false): Promise<TestServer> {
  await stop(server);
  return start(test);
}

/** The whole state as text, bytes by their hash; a turn's pause is left out, since a restart resumes no pause. */
function stateText(state: DevState): string {
  const blobs = {
    put: (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex"),
    get: () => Buffer.alloc(0),
  };
  return encodeState(state, blobs, 0).replace(/"paused":(true|false),?/g, "");
}

function uploadPath(upload: { path: string }): string {
  return `/v1/knowledge/file-assets/${upload.path.split("/").map(encodeURIComponent).join("/")}/content`;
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

/** A chat socket of `access`'s user, authenticated. */
async function chatSocket(server: TestServer, access: string) {
  const socket = await server.socket("/v1/chat-stream");
  socket.send({ type: "authenticate", request_id: "auth", access_token: access });
  await socket.next((frame) => frame.type === "ack");
  return socket;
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
    const content = await fetch(`${server.url}${uploadPath(upload)}`, {
      headers: { authorization: `Bearer ${demo.access}` },
    });
    expect(Buffer.from(await content.arrayBuffer())).toEqual(bytes);
    const renewed = await server.ok("POST", "/v1/auth/refresh", { json: { refresh_token: demo.refresh } });
    expect(renewed.tokens).toMatchObject({ access_token: expect.any(String) });
  });

  it("saves each change as it is made, not the whole workspace: the file holds what the server holds", async () => {
    // Without compactions, everything after the start is read back from the journal.
    const server = await start(true, { compactAfterBytes: Number.MAX_SAFE_INTEGER });
    const { access } = await server.login();
    const token = { token: access };
    const project = await server.ok("POST", "/v1/chat-projects", { ...token, json: { name: "Kept" } });
    await server.ok("PATCH", `/v1/chat-projects/${project.id}`, { ...token, json: { name: "Renamed" } });
    const conversation = await server.ok("POST", "/v1/chat-conversations", {
      ...token,
      json: { title: null, message: "First", attachments: null, project_id: null, scoped_korvane_path: null },
    });
    await server.ok("POST", `/v1/chat-conversations/${conversation.id}/messages`, {
      ...token,
      json: { message: "Second", attachments: null },
    });
    const saved = await server.ok("GET", `/v1/chat-conversations/${conversation.id}`, token);
    await server.ok("PUT", `/v1/chat-conversations/${conversation.id}/messages/${saved.messages[1].id}/feedback`, {
      ...token,
      json: { rating: "up" },
    });
    await server.ok("DELETE", "/v1/chat-conversations/conv_welcome", token);
    const folder = await server.ok("POST", "/v1/knowledge/folders", { ...token, json: { name: "Kept folder" } });
    await server.ok("PATCH", `/v1/knowledge/folders/${folder.id}`, { ...token, json: { name: "Moved folder" } });
    const pin = await server.ok("PUT", "/v1/pinned-applications/by-target", {
      ...token,
      json: { path: "workspace/Welcome.md", title: "Welcome", icon: "star" },
    });
    await server.ok("DELETE", `/v1/pinned-applications/${pin.id}`, token);
    const upload = await server.ok("POST", "/v1/chat/uploads", { ...token, ...multipart("a.bin", Buffer.from("a")) });
    await server.ok("POST", "/v1/chat/uploads", { ...token, ...multipart("b.bin", Buffer.from("b")) });
    await server.call("DELETE", "/v1/chat/uploads", { ...token, json: upload });
    const invite = await server.ok("POST", "/v1/admin/invites", { ...token, json: { email: "fresh@example.com" } });
    await server.ok("POST", `/v1/admin/invites/${invite.id}/revoke`, token);
    await server.ok("PATCH", "/__control/settings", { json: { registration_enabled: false } });
    await server.ok("POST", "/__control/clock", { json: { advanceSeconds: 60 } });
    await server.ok("POST", "/__control/knowledge-events", {
      json: { path: "workspace/Welcome.md", content: "# New" },
    });
    // A streamed turn to its end: its steps are timers' changes, not requests'.
    const socket = await chatSocket(server, access);
    socket.send({
      type: "append_turn",
      request_id: "append",
      idempotency_key: "streamed",
      conversation_id: conversation.id,
      message: "Third",
      attachments: [],
    });
    await socket.next((frame) => frame.type === "chat.event" && frame.event_type === "done");
    socket.close();

    const expected = stateText(server.server.app.state);
    expect(stateText(readStateFile(stateFile)!)).toBe(expected);
  });

  it("ends a turn cut off by a restart with what it had streamed, marked incomplete", async () => {
    let server = await start(true);
    await server.ok("POST", "/__control/chat-script", {
      json: {
        steps: [
          { event_type: "answer_delta", payload: { delta: "Half of " } },
          { event_type: "answer_delta", payload: { delta: "an answer" } },
          { event_type: "answer_delta", payload: { delta: " never sent" } },
          { event_type: "done", payload: {} },
        ],
        pauseBeforeSteps: [2],
      },
    });
    const { access } = await server.login();
    const socket = await chatSocket(server, access);
    socket.send({
      type: "start_turn",
      request_id: "start",
      idempotency_key: "cut-turn",
      conversation: { attachments: [], project_id: null, scoped_korvane_path: null },
      message: "Cut off by a restart",
    });
    const ack = await socket.next((frame) => frame.type === "ack" && frame.request_id === "start");
    await socket.next((frame) => frame.event_type === "answer_delta" && frame.payload.delta === "an answer");
    socket.close();

    server = await restart(server, true);
    const conversation = await server.ok("GET", `/v1/chat-conversations/${ack.conversation_id}`, { token: access });
    expect(conversation.messages.map((message: { role: string }) => message.role)).toEqual(["user", "assistant"]);
    expect(conversation.messages[1]).toMatchObject({
      content: "Half of an answer",
      completion_status: "incomplete",
      recovery_details: { source: "server_partial", reason: "server_restart" },
    });
    const status = `/v1/chat-conversations/${ack.conversation_id}/turns/${ack.turn_id}/recover-partial-status`;
    expect(await server.ok("GET", status, { token: access })).toMatchObject({
      status: "already_terminal",
      assistant_message_id: conversation.messages[1].id,
    });
    // A client that was streaming it subscribes again and is told the turn ended so.
    const again = await chatSocket(server, access);
    again.send({
      type: "subscribe_conversation",
      request_id: "sub",
      conversation_id: ack.conversation_id,
      after_conversation_seq: 2,
    });
    const done = await again.next((frame) => frame.event_type === "done");
    expect(done).toMatchObject({ delivery: "replay", payload: { status: "recovered" } });
    again.close();
  });

  describe("an ended turn", () => {
    /** Runs one turn in the conversation (a new one when null) to its end; returns its frames as sent live. */
    async function turn(socket: TestSocket, conversation: string | null, key: string) {
      const message = `Question ${key}`;
      socket.send(
        conversation === null
          ? { type: "start_turn", request_id: key, idempotency_key: key, message, conversation: {} }
          : { type: "append_turn", request_id: key, idempotency_key: key, conversation_id: conversation, message },
      );
      const ack = await socket.next((frame) => frame.type === "ack" && frame.request_id === key);
      await socket.next((frame) => frame.event_type === "done" && frame.turn_id === ack.turn_id);
      const frames = socket.events().filter((frame) => frame.turn_id === ack.turn_id && frame.conversation_seq > 0);
      return { conversation: ack.conversation_id as string, frames };
    }

    it("costs about the same in the journal and the state whatever the turns before it", async () => {
      const server = await start(true, { compactAfterBytes: Number.MAX_SAFE_INTEGER });
      await server.ok("PATCH", "/__control/settings", { json: { chat_frame_delay_ms: 0 } });
      const { access } = await server.login();
      const socket = await chatSocket(server, access);
      const journal = async () => (await stat(`${stateFile}.journal`)).size;
      const state = (): number => stateText(server.server.app.state).length;
      type Size = { journal: number; state: number };
      let conversation: string | null = null;
      const sizes: Size[] = [{ journal: await journal(), state: state() }];
      for (let half = 0; half < 2; half += 1) {
        for (let index = 0; index < 30; index += 1) {
          conversation = (await turn(socket, conversation, `turn-${half}-${index}`)).conversation;
        }
        sizes.push({ journal: await journal(), state: state() });
      }
      socket.close();
      const [before, middle, after] = sizes as [Size, Size, Size];
      // A turn that copied the conversation into what is kept would make the second 30 turns cost twice the first.
      expect((after.journal - middle.journal) / (middle.journal - before.journal)).toBeLessThan(1.2);
      expect((after.state - middle.state) / (middle.state - before.state)).toBeLessThan(1.2);
    });

    it("is replayed with the event ids it was sent with while another turn streamed beside it", async () => {
      const server = await start(true);
      const delta = (text: string) => ({ event_type: "answer_delta", payload: { delta: text } });
      await server.ok("POST", "/__control/chat-script", {
        json: { steps: [delta("One "), delta("two "), delta("three"), { event_type: "done", payload: {} }], times: 2 },
      });
      const { access } = await server.login();
      const socket = await chatSocket(server, access);
      // Sent together, the two turns take their event ids in turns from the one counter.
      for (const key of ["left", "right"]) {
        socket.send({ type: "start_turn", request_id: key, idempotency_key: key, message: key, conversation: {} });
      }
      await socket.next((frame) => frame.event_type === "done" && socket.events("done").length === 2);
      const acks = socket.frames.filter((frame) => frame.type === "ack" && frame.turn_id);
      expect(acks).toHaveLength(2);

      for (const ack of acks) {
        const live = socket.events().filter((frame) => frame.turn_id === ack.turn_id && frame.conversation_seq > 0);
        const request = `sub-${ack.request_id}`;
        const seen = socket.frames.length;
        socket.send({ type: "subscribe_conversation", request_id: request, conversation_id: ack.conversation_id });
        await socket.next((frame) => frame.event_type === "done" && frame.turn_id === ack.turn_id);
        const replayed = socket.frames.slice(seen).filter((frame) => frame.type === "chat.event");
        expect(replayed.map((frame) => frame.event_id)).toEqual(live.map((frame) => frame.event_id));
      }
      socket.close();
    });

    it("is replayed from any of its events as it was sent, after a restart too", async () => {
      let server = await start(true);
      await server.ok("POST", "/__control/chat-script", {
        json: {
          steps: [
            { event_type: "thinking_status", payload: { message: "Looking" } },
            { event_type: "answer_delta", payload: { delta: "An " } },
            { event_type: "answer_delta", payload: { delta: "answer " } },
            { event_type: "activity", payload: { message: "Read a file" } },
            { event_type: "answer_delta", payload: { delta: "in " } },
            { event_type: "answer_delta", payload: { delta: "" } },
            { event_type: "answer_delta", payload: { delta: "parts" } },
            { event_type: "done", payload: {} },
          ],
          frameDelayMs: 0,
        },
      });
      const { access } = await server.login();
      let socket = await chatSocket(server, access);
      const first = await turn(socket, null, "replayed");
      socket.close();
      server = await restart(server, true);
      socket = await chatSocket(server, access);
      const replayed = (frames: Record<string, any>[]) => frames.map((frame) => ({ ...frame, delivery: "replay" }));
      for (const after of [0, 2, 3, 5, first.frames.length - 1]) {
        const request = `sub-${after}`;
        const seen = socket.frames.length;
        socket.send({
          type: "subscribe_conversation",
          request_id: request,
          conversation_id: first.conversation,
          after_conversation_seq: after,
        });
        await socket.next((frame) => frame.request_id === request);
        if (after < first.frames.length) await socket.next((frame) => frame.event_type === "done");
        const got = socket.frames.slice(seen).filter((frame) => frame.type === "chat.event");
        expect(got).toEqual(replayed(first.frames.filter((frame) => frame.conversation_seq > after)));
      }
      // The same start sent again is answered with the turn's events replayed.
      socket.send({
        type: "start_turn",
        request_id: "again",
        idempotency_key: "replayed",
        message: "x",
        conversation: {},
      });
      await socket.next((frame) => frame.request_id === "again");
      await socket.next((frame) => frame.event_type === "done" && frame.delivery === "replay");
      socket.close();
    });
  });

  it.each([
    ["a change's line is about to be written", "journal"],
    ["a new snapshot is in place and the journal not yet emptied", "snapshot"],
  ])("keeps every answered change when killed while %s", async (_name, stage) => {
    const child = spawn(
      process.execPath,
      ["--import", "tsx", fileURLToPath(new URL("./pausingServer.ts", import.meta.url)), stateFile, stage, "12"],
      { stdio: ["ignore", "pipe", "inherit"] },
    );
    const exited = once(child, "exit");
    let output = "";
    const said = (line: string) =>
      new Promise<void>((resolve) => {
        const look = () => output.includes(line) && resolve();
        child.stdout.on("data", (chunk: Buffer) => {
          output += chunk.toString();
          look();
        });
        look();
      });
    const paused = said("paused\n");
    await said("listening ");
    const url = /listening (\S+)\n/.exec(output)![1]!;
    allowConnectionsTo(Number(new URL(url).port));
    const server = new TestServer({ url } as never);
    const { access } = await server.login();
    const answered: string[] = [];
    let stopped = false;
    void paused.then(() => (stopped = true));
    // One change after another until the server stops inside a write; the change in flight is never answered.
    for (let index = 1; !stopped; index += 1) {
      const name = `Answered ${index}`;
      const created = server.call("POST", "/v1/knowledge/folders", { token: access, json: { name } });
      const first = await Promise.race([created, paused.then(() => null)]);
      if (first === null) {
        created.catch(() => {});
        break;
      }
      expect(first.status).toBe(201);
      answered.push(name);
    }
    child.kill("SIGKILL");
    await exited;

    expect(answered.length).toBeGreaterThan(0);
    const restarted = await start();
    const { access: again } = await restarted.login();
    const names = (await restarted.ok("GET", "/v1/knowledge/folders", { token: again })).folders.map(
      (folder: { name: string }) => folder.name,
    );
    expect(names).toEqual(expect.arrayContaining(answered));
    // Each change once: a snapshot that took the journal in is not followed by the journal's lines again. A
    // folder put twice comes out the same, the knowledge event its creation appended to the log does not.
    expect(new Set(names).size).toBe(names.length);
    const events = restarted.server.app.state.knowledgeLog.retained.map((event) => event.event_id);
    expect(events).toEqual([...new Set(events)]);
  });

  it.each([
    ["ENOSPC", "The demo server's disk is full: the change was not saved."],
    ["EIO", "Internal server error."],
  ])(
    "answers a change it cannot save (%s) with a 500 that says why, keeps nothing of it, and saves again once it can",
    async (code, message) => {
      let failing = false;
      let server = await start(false, {
        duringWrite: () => {
          if (failing) throw Object.assign(new Error(`${code}: the write failed`), { code });
        },
      });
      const { access: token } = await server.login();
      const names = async () =>
        (await server.ok("GET", "/v1/chat-projects", { token })).map((project: { name: string }) => project.name);
      const kept = await server.ok("POST", "/v1/chat-projects", { token, json: { name: "Kept" } });
      await server.ok("POST", "/v1/chat-projects", { token, json: { name: "Made after it" } });
      const before = await names();
      vi.spyOn(console, "error").mockImplementation(() => {});
      failing = true;
      const refused = [
        await server.call("POST", "/v1/chat-projects", { token, json: { name: "Refused" } }),
        await server.call("POST", "/v1/chat-projects", { token, json: { name: "Refused again" } }),
        await server.call("DELETE", `/v1/chat-projects/${kept.id}`, { token }),
      ];
      for (const answer of refused) {
        expect([answer.status, answer.body]).toEqual([
          500,
          { error: { code: "internal_error", message }, detail: message },
        ]);
      }
      // Reads change nothing, so they answer as usual, and show nothing of what was refused.
      expect((await server.call("GET", "/v1/knowledge/folders", { token })).status).toBe(200);
      expect(await names()).toEqual(before);
      failing = false;
      await server.ok("POST", "/v1/chat-projects", { token, json: { name: "Saved" } });
      expect(await names()).toEqual([...before, "Saved"]);
      server = await restart(server);
      expect(await names()).toEqual([...before, "Saved"]);
    },
  );

  it("takes back a streamed step it cannot save and sends it once it can, the file holding what the server holds", async () => {
    let failing = false;
    const server = await start(true, {
      duringWrite: () => {
        if (failing) throw Object.assign(new Error("ENOSPC: the write failed"), { code: "ENOSPC" });
      },
    });
    const delta = (text: string) => ({ event_type: "answer_delta", payload: { delta: text } });
    await server.ok("POST", "/__control/chat-script", {
      json: {
        steps: [delta("Saved "), delta("refused "), delta("at first"), { event_type: "done", payload: {} }],
        // The first step and the pause come in one tick: paused by the time its frame arrives.
        stepsPerTick: 2,
        pauseBeforeSteps: [1],
      },
    });
    const { access } = await server.login();
    const socket = await chatSocket(server, access);
    socket.send({
      type: "start_turn",
      request_id: "start",
      idempotency_key: "refused-step",
      message: "Go",
      conversation: {},
    });
    const ack = await socket.next((frame) => frame.type === "ack" && frame.request_id === "start");
    await socket.next((frame) => frame.event_type === "answer_delta");
    failing = true;
    vi.spyOn(console, "error").mockImplementation(() => {});
    // Its own change refused too, the resume still sets the turn going: what it changed is put back as saved.
    await server.call("POST", "/__control/chat-resume");
    // Unsaved, so unsaid: the socket is cut before the step's frame.
    await socket.closed;
    expect(socket.events("answer_delta").map((frame) => frame.payload.delta)).toEqual(["Saved "]);
    failing = false;

    const again = await chatSocket(server, access);
    again.send({
      type: "subscribe_conversation",
      request_id: "sub",
      conversation_id: ack.conversation_id,
      after_conversation_seq: 0,
    });
    await again.next((frame) => frame.event_type === "done");
    expect(again.events("answer_delta").map((frame) => frame.payload.delta)).toEqual([
      "Saved ",
      "refused ",
      "at first",
    ]);
    again.close();
    expect(stateText(readStateFile(stateFile)!)).toBe(stateText(server.server.app.state));
  });

  it("answers a change saved as saved only once every byte of its line is written, however short the writes", async () => {
    // A disk filling up writes a part and says so only by the count.
    const short: FileCalls = {
      ...systemFiles,
      write: (fd, data, at, length) => systemFiles.write(fd, data, at, Math.min(length, 7)),
    };
    let server = await start(false, { files: short });
    const { access: token } = await server.login();
    for (const name of ["First", "Second"]) await server.ok("POST", "/v1/chat-projects", { token, json: { name } });

    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    server = await restart(server);
    const projects = await server.ok("GET", "/v1/chat-projects", { token });
    expect(projects.map((project: { name: string }) => project.name)).toEqual(
      expect.arrayContaining(["First", "Second"]),
    );
    expect(errors).not.toHaveBeenCalled();
  });

  it.each([
    ["exits at once", ["-e", "process.exit(3)"], "the compactor exited with status 3"],
    ["is killed by a signal", ["-e", "process.kill(process.pid, 'SIGKILL')"], "the compactor was ended by SIGKILL"],
    [
      "runs out of memory",
      ["--max-old-space-size=8", "-e", "const kept = []; for (;;) kept.push(new Array(1e4).fill(kept.length))"],
      "the compactor ran out of memory",
    ],
  ])(
    "keeps every answered change when the compaction child %s, and says why in a few words",
    async (_name, compactor, why) => {
      const reported: string[] = [];
      let failed: () => void = () => {};
      const failure = new Promise<void>((resolve) => (failed = resolve));
      let server = await start(false, {
        compactAfterBytes: 1,
        compactor,
        report: (line) => {
          reported.push(line);
          failed();
        },
      });
      const { access: token } = await server.login();
      // The first change's line is in the journal moved aside for the child; the others come while it runs.
      for (const name of ["Before it", "While it runs"]) {
        await server.ok("POST", "/v1/chat-projects", { token, json: { name } });
      }
      await failure;

      server = await restart(server);
      const projects = await server.ok("GET", "/v1/chat-projects", { token });
      expect(projects.map((project: { name: string }) => project.name)).toEqual(
        expect.arrayContaining(["Before it", "While it runs"]),
      );
      expect(reported[0]).toBe(`devserver: could not save the state to ${stateFile}: the compaction failed: ${why}`);
    },
  );

  it("has the new snapshot on disk before the server may rename it over the last one", async () => {
    const server = await start();
    await server.login();
    await stop(server);
    const calls: [string, number][] = [];
    const counted: FileCalls = {
      write: (fd, data, at, length) => {
        calls.push(["write", fd]);
        return systemFiles.write(fd, data, at, length);
      },
      fsync: (fd) => {
        calls.push(["fsync", fd]);
        systemFiles.fsync(fd);
      },
      fdatasync: (fd) => {
        calls.push(["fdatasync", fd]);
        systemFiles.fdatasync(fd);
      },
    };
    const temp = join(folder, "compacted");
    writeCompacted(stateFile, temp, counted);

    const fd = calls[0]![1];
    expect(calls.at(-1)).toEqual(["fsync", fd]);
    expect(calls.slice(0, -1).every(([call, into]) => call === "write" && into === fd)).toBe(true);
    expect(JSON.parse(await readFile(temp, "utf8"))).toMatchObject({ format: "korvane-devserver-state" });
  });

  it.each([
    ["a lock whose server is gone", () => `${deadPid()} 1\n`],
    ["a lock naming this process's id with another start time (the id given out again)", () => `${process.pid} 0\n`],
  ])("takes over %s", async (_name, lock) => {
    await writeFile(`${stateFile}.lock`, lock());
    const server = await start();
    await server.login();
  });

  it("lets exactly one of many takers started together take a stale lock over, in each of 40 tries", async () => {
    const takers = Array.from({ length: 6 }, () =>
      spawn(process.execPath, ["--import", "tsx", fileURLToPath(new URL("./lockTaker.ts", import.meta.url))], {
        stdio: ["pipe", "pipe", "inherit"],
      }),
    );
    const lines = takers.map((taker) => createInterface({ input: taker.stdout })[Symbol.asyncIterator]());
    const stale = `${deadPid()} 1\n`;
    try {
      const winners: number[] = [];
      for (let attempt = 0; attempt < 40; attempt += 1) {
        const path = join(folder, `race-${attempt}.json`);
        await writeFile(`${path}.lock`, stale);
        // Far enough ahead for every taker to be waiting for it: they spin until then and start together.
        const at = Date.now() + 200;
        for (const taker of takers) taker.stdin.write(`${path} ${at}\n`);
        const said = await Promise.all(lines.map(async (line) => (await line.next()).value as string));
        winners.push(said.filter((word) => word === "took").length);
      }
      expect(winners).toEqual(Array(40).fill(1));
    } finally {
      for (const taker of takers) taker.kill();
    }
  });

  it("refuses a second server on the same file, in the process and from the command line", async () => {
    const first = await start();
    await expect(startDevServer({ port: 0, stateFile })).rejects.toThrow(
      `the state file ${stateFile} is in use by another devserver (pid ${process.pid})`,
    );
    const cli = spawnSync(
      process.execPath,
      [
        "--import",
        "tsx",
        fileURLToPath(new URL("../src/main.ts", import.meta.url)),
        "--port",
        "0",
        "--state-file",
        stateFile,
      ],
      { encoding: "utf8" },
    );
    expect(cli.status).toBe(1);
    expect(cli.stderr).toBe(
      `devserver: the state file ${stateFile} is in use by another devserver (pid ${process.pid}); stop that one first, or give this one another --state-file\n`,
    );
    // The first one still works and keeps its changes; once it ends, the file is free.
    const { access } = await first.login();
    await first.ok("POST", "/v1/chat-projects", { token: access, json: { name: "Still mine" } });
    const second = await restart(first);
    const projects = await second.ok("GET", "/v1/chat-projects", { token: access });
    expect(projects.map((project: { name: string }) => project.name)).toContain("Still mine");
  });

  it("reads a snapshot of the format before the journal and goes on from it", async () => {
    let server = await start();
    const { access } = await server.login();
    await server.ok("POST", "/v1/chat-projects", { token: access, json: { name: "From last round" } });
    await stop(server);
    const state = readStateFile(stateFile)!;
    const older = JSON.parse(encodeState(state, { put: () => "", get: () => Buffer.alloc(0) }, 0));
    older.version = 1;
    delete older.seq;
    // Its uploads' ids are those of the blobs already on disk.
    older.state.knowledge = JSON.parse(await readFile(stateFile, "utf8")).state.knowledge;
    await writeFile(stateFile, JSON.stringify(older));
    await rm(`${stateFile}.journal`);

    server = await start();
    await server.login();
    const projects = await server.ok("GET", "/v1/chat-projects", { token: access });
    expect(projects.map((project: { name: string }) => project.name)).toContain("From last round");
    expect(JSON.parse(await readFile(stateFile, "utf8")).version).toBe(2);
  });

  // A line is written with its line break in one write and answered once synced: without its break, its write
  // never finished, so it was never answered, however whole the text before the break.
  it.each<[string, (seq: number, project: unknown) => string]>([
    ["cut short", (seq) => `{"seq":${seq},"changes":[["put","projects","cut"`],
    [
      "whole but for its line break",
      (seq, project) => JSON.stringify({ seq, changes: [["put", "projects", "p_unsaid", [], project]] }),
    ],
  ])("drops a journal line %s, which was never answered, and goes on after it", async (_name, tail) => {
    let server = await start();
    const { access } = await server.login();
    await server.ok("POST", "/v1/chat-projects", { token: access, json: { name: "Whole" } });
    await stop(server);
    const lines = (await readFile(`${stateFile}.journal`, "utf8")).trimEnd().split("\n");
    const last = JSON.parse(lines[lines.length - 1]!);
    const project = last.changes.find((change: unknown[]) => change[1] === "projects")[4];
    await appendFile(`${stateFile}.journal`, tail(last.seq + 1, { ...project, id: "p_unsaid", name: "Never said" }));
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});

    server = await start();
    await server.ok("POST", "/v1/chat-projects", { token: access, json: { name: "After" } });
    server = await restart(server);
    const projects = await server.ok("GET", "/v1/chat-projects", { token: access });
    expect(projects.map((project: { name: string }) => project.name)).toEqual(
      expect.arrayContaining(["Whole", "After"]),
    );
    expect(projects.map((project: { name: string }) => project.name)).not.toContain("Never said");
    expect(errors).not.toHaveBeenCalled();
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
    await stop(server);
    // What it saved since is a whole state of its own.
    expect(readStateFile(stateFile)).not.toBeNull();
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

  it("keeps a state whose journal breaks off before its end aside, with its snapshot", async () => {
    const server = await start();
    const { access } = await server.login();
    await server.ok("POST", "/v1/chat-projects", { token: access, json: { name: "After a bad line" } });
    await stop(server);
    const journal = await readFile(`${stateFile}.journal`, "utf8");
    const broken = `not a change\n${journal}`;
    await writeFile(`${stateFile}.journal`, broken);
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});

    await start();
    const aside = (await readdir(folder)).filter((name) => /^state\.json\.corrupt-[^.]+$/.test(name));
    expect(aside).toHaveLength(1);
    expect(await readFile(join(folder, `${aside[0]}.journal`), "utf8")).toBe(broken);
    expect(errors).toHaveBeenCalledWith(expect.stringContaining("line 1 of the journal is not JSON"));
  });
});

describe("upload bytes on disk", () => {
  // Every change is taken into a snapshot at once, which is when bytes no longer named are removed.
  const compacting = { compactAfterBytes: 1 };

  it("keeps the bytes of an upload removed and then made again", async () => {
    let server = await start(false, compacting);
    const { access } = await server.login();
    const bytes = Buffer.from("the same bytes twice");
    const first = await server.ok("POST", "/v1/chat/uploads", { token: access, ...multipart("one.bin", bytes) });
    expect((await server.call("DELETE", "/v1/chat/uploads", { token: access, json: first })).status).toBe(204);
    const second = await server.ok("POST", "/v1/chat/uploads", { token: access, ...multipart("two.bin", bytes) });

    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    server = await restart(server);
    expect(errors).not.toHaveBeenCalled();
    const content = await fetch(`${server.url}${uploadPath(second)}`, {
      headers: { authorization: `Bearer ${access}` },
    });
    expect(Buffer.from(await content.arrayBuffer())).toEqual(bytes);
  });

  it("writes an upload's bytes once, not again with each later snapshot", async () => {
    const server = await start(false, compacting);
    const { access } = await server.login();
    await server.ok("POST", "/v1/chat/uploads", { token: access, ...multipart("once.bin", Buffer.from("once")) });
    const blobs = `${stateFile}.blobs`;
    const [blob] = await readdir(blobs);
    const written = (await stat(join(blobs, blob!))).ino;
    for (const name of ["One", "Two"]) await server.ok("POST", "/v1/chat-projects", { token: access, json: { name } });
    expect((await stat(join(blobs, blob!))).ino).toBe(written);
  });
});

function deadPid(): number {
  const done = spawnSync(process.execPath, ["-e", "console.log(process.pid)"], { encoding: "utf8" });
  return Number(done.stdout.trim());
}
