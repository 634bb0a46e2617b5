import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { stubFetch } from "../test/fetchStub";
import type { ChatPartialRecoveryRequest } from "./records";
import * as service from "./service";

let invoke: ReturnType<typeof vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>>;

beforeEach(() => {
  invoke = vi.fn(async () => null);
  window.__KORVANE__ = { invoke, listen: () => () => {} };
});

afterEach(() => {
  delete window.__KORVANE__;
  vi.unstubAllGlobals();
});

const wrappers = Object.entries(service).filter(([, value]) => typeof value === "function") as [
  string,
  (...args: unknown[]) => Promise<unknown>,
][];

function commandOf(wrapper: string): string {
  return `korvane_${wrapper.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`)}`;
}

describe("command wrappers", () => {
  it("there is one per command the page sends", () => {
    expect(wrappers).toHaveLength(58);
  });

  // Both conversation-update wrappers are named after what they do, not after the command.
  const updateWrappers = new Set(["chatConversationMove", "chatConversationRename"]);

  it.each(wrappers.filter(([name]) => !updateWrappers.has(name)))(
    "%s calls the command named after it",
    async (name, wrapper) => {
      invoke.mockResolvedValue({ conversations: [] });
      await wrapper("a1", "a2", "a3", "a4");
      expect(invoke).toHaveBeenCalledOnce();
      expect(invoke.mock.calls[0]![0]).toBe(commandOf(name));
    },
  );
});

describe("wrapper arguments", () => {
  it.each([
    ["authLogin", () => service.authLogin("a@x.io", "pw"), "korvane_auth_login", { email: "a@x.io", password: "pw" }],
    [
      "authRegister without a full name",
      () => service.authRegister("a@x.io", "pw", "K1"),
      "korvane_auth_register",
      { email: "a@x.io", password: "pw", inviteKey: "K1", fullName: undefined },
    ],
    ["authConfig sends no arguments", () => service.authConfig(), "korvane_auth_config", {}],
    [
      "adminEmailSetupSave spreads the setup after the token",
      () =>
        service.adminEmailSetupSave("t", { provider: "resend", senderName: "Ops", fromAddress: "o@x.io", apiKey: "k" }),
      "korvane_admin_email_setup_save",
      { accessToken: "t", provider: "resend", senderName: "Ops", fromAddress: "o@x.io", apiKey: "k" },
    ],
    [
      "adminEmailSetupSave lets a member replace the token",
      () =>
        service.adminEmailSetupSave("t", {
          provider: "p",
          senderName: "s",
          fromAddress: "f",
          apiKey: "k",
          accessToken: "other",
        }),
      "korvane_admin_email_setup_save",
      { accessToken: "other", provider: "p", senderName: "s", fromAddress: "f", apiKey: "k" },
    ],
    [
      "chatConversationMove to a project",
      () => service.chatConversationMove("t", "c1", "p1"),
      "korvane_chat_conversation_update",
      { accessToken: "t", conversationId: "c1", projectId: "p1", setProjectId: true },
    ],
    [
      "chatConversationMove out of every project",
      () => service.chatConversationMove("t", "c1", null),
      "korvane_chat_conversation_update",
      { accessToken: "t", conversationId: "c1", projectId: null, setProjectId: true },
    ],
    [
      "chatConversationRename leaves the project alone",
      () => service.chatConversationRename("t", "c1", "New"),
      "korvane_chat_conversation_update",
      { accessToken: "t", conversationId: "c1", title: "New" },
    ],
    [
      "createFileDrop passes its argument object on",
      () =>
        service.createFileDrop({
          accessToken: "t",
          files: [],
          scope: "private",
          destinationPath: "~/raw",
          idempotencyKey: "k",
        }),
      "korvane_create_file_drop",
      { accessToken: "t", files: [], scope: "private", destinationPath: "~/raw", idempotencyKey: "k" },
    ],
    [
      "knowledgeFolderCreate defaults members",
      () => service.knowledgeFolderCreate("t", "F"),
      "korvane_knowledge_folder_create",
      { accessToken: "t", name: "F", members: [] },
    ],
    [
      "knowledgeTree defaults path and depth",
      () => service.knowledgeTree("t"),
      "korvane_knowledge_tree",
      { accessToken: "t", path: "~/raw", depth: 1 },
    ],
    [
      "knowledgeTree keeps what it is given",
      () => service.knowledgeTree("t", "~/raw/Team", 2),
      "korvane_knowledge_tree",
      { accessToken: "t", path: "~/raw/Team", depth: 2 },
    ],
    [
      "knowledgeFolderMemberUpdate",
      () => service.knowledgeFolderMemberUpdate("t", "f1", "u1", "writer"),
      "korvane_knowledge_folder_member_update",
      { accessToken: "t", folderId: "f1", userId: "u1", role: "writer" },
    ],
    [
      "chatPartialRecover",
      () => service.chatPartialRecover("t", "c1", "t1", { reason: "socket_closed" } as ChatPartialRecoveryRequest),
      "korvane_chat_partial_recover",
      { accessToken: "t", conversationId: "c1", turnId: "t1", payload: { reason: "socket_closed" } },
    ],
    [
      "readDroppedFiles",
      () => service.readDroppedFiles(["/tmp/a"]),
      "korvane_read_dropped_files",
      { paths: ["/tmp/a"] },
    ],
  ])("%s", async (_name, call, command, args) => {
    invoke.mockResolvedValue({});
    await call();
    expect(invoke).toHaveBeenCalledExactlyOnceWith(command, args);
  });
});

describe("wrapper results", () => {
  it("chatConversationList resolves with the list itself", async () => {
    invoke.mockResolvedValue({ conversations: [{ id: "c1" }] });
    expect(await service.chatConversationList("t")).toStrictEqual([{ id: "c1" }]);
  });

  it("authConfig normalizes the native camel-case answer", async () => {
    invoke.mockResolvedValue({ registrationEnabled: true, allowedRegistrationDomains: null });
    expect(await service.authConfig()).toStrictEqual({
      registrationEnabled: true,
      allowedRegistrationDomains: [],
      knowledgeEventsEnabled: false,
    });
  });

  it("a failure passes through unchanged", async () => {
    const failure = { code: "unauthorized", message: "expired", status: 401 };
    invoke.mockRejectedValue(failure);
    await expect(service.chatProjectList("t")).rejects.toBe(failure);
  });
});

describe("wrappers in the browser", () => {
  beforeEach(() => {
    delete window.__KORVANE__;
  });

  it("mcpDesktopConnect throws at the call", () => {
    expect(() => service.mcpDesktopConnect("t", "c1")).toThrow("MCP OAuth is only available in the desktop app.");
  });

  it("chatConversationRename and chatConversationMove send only their own keys", async () => {
    const { requests } = stubFetch({ body: "{}" });
    await service.chatConversationRename("t", "c1", "New");
    await service.chatConversationMove("t", "c1", null);
    expect(requests.map((r) => [r.method, r.url, r.body])).toEqual([
      ["PATCH", "http://127.0.0.1:8000/v1/chat-conversations/c1", '{"title":"New"}'],
      ["PATCH", "http://127.0.0.1:8000/v1/chat-conversations/c1", '{"project_id":null}'],
    ]);
  });

  it("authConfig normalizes the server's snake-case answer", async () => {
    stubFetch({
      body: '{"registration_enabled":true,"allowed_registration_domains":["x.io"],"knowledge_events_enabled":true}',
    });
    expect(await service.authConfig()).toStrictEqual({
      registrationEnabled: true,
      allowedRegistrationDomains: ["x.io"],
      knowledgeEventsEnabled: true,
    });
  });
});
