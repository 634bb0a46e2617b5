import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { stubFetch } from "../../test/fetchStub";
import { isCommandName } from "../commands";
import type { ChatPartialRecoveryRequest } from "../records";
import * as admin from "./admin";
import * as auth from "./auth";
import * as chat from "./chat";
import * as documents from "./documents";
import * as fileDrops from "./fileDrops";
import * as integrations from "./integrations";
import * as knowledge from "./knowledge";
import * as pinnedApps from "./pinnedApps";
import * as shell from "./shell";
import * as speech from "./speech";

// Every wrapper of every area, as one table.
const service = {
  ...admin,
  ...auth,
  ...chat,
  ...documents,
  ...fileDrops,
  ...integrations,
  ...knowledge,
  ...pinnedApps,
  ...shell,
  ...speech,
};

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

// speechListModels names speech_list_models; health names korvane_health.
function commandOf(wrapper: string): string {
  const snake = wrapper.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);
  return snake.startsWith("speech_") ? snake : `korvane_${snake}`;
}

describe("command wrappers", () => {
  it("there is one per command the page sends", () => {
    expect(wrappers).toHaveLength(85);
  });

  // Both conversation-update wrappers are named after what they do, not after the command.
  const updateWrappers = new Set(["chatConversationMove", "chatConversationRename"]);

  it.each(wrappers.filter(([name]) => !updateWrappers.has(name)))(
    "%s calls the command named after it",
    async (name, wrapper) => {
      invoke.mockResolvedValue({ conversations: [] });
      expect(isCommandName(commandOf(name))).toBe(true);
      await wrapper("a1", "a2", "a3", "a4", "a5", "a6");
      expect(invoke).toHaveBeenCalledOnce();
      expect(invoke.mock.calls[0]![0]).toBe(commandOf(name));
    },
  );
});

describe("wrapper arguments", () => {
  it("passes positional arguments under the table's keys", async () => {
    await service.pinnedAppsUpsert("t", null, "~/raw/app.html", "App", "star", 2);
    expect(invoke).toHaveBeenCalledWith("korvane_pinned_apps_upsert", {
      accessToken: "t",
      documentId: null,
      path: "~/raw/app.html",
      title: "App",
      icon: "star",
      position: 2,
    });
  });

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
