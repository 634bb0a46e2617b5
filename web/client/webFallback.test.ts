import { afterEach, describe, expect, it, vi } from "vitest";
import { stubFetch } from "../test/fetchStub";
import { KorvaneHttpError } from "./httpError";
import { invokeWebFallback, normalizeAuthConfig } from "./webFallback";
import { accessToken, fallbackCases } from "./webFallback.cases";

const apiRoot = "http://127.0.0.1:8000/v1";

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("invokeWebFallback requests", () => {
  it.each(fallbackCases)("%s", async (_name, command, args, expected) => {
    const { requests } = stubFetch({ body: "{}" });
    await invokeWebFallback(command, args);
    expect(requests).toHaveLength(1);
    const [request] = requests;
    expect(request!.method).toBe(expected.method);
    expect(request!.url).toBe(apiRoot + expected.path);
    expect(request!.body).toBe(expected.body);
    expect(request!.headers["content-type"]).toBe("application/json");
    expect(request!.headers.authorization).toBe(expected.bearer ? `Bearer ${accessToken}` : undefined);
  });

  it("sends no authorization header for an empty or absent token", async () => {
    const { requests } = stubFetch({ body: "[]" });
    await invokeWebFallback("korvane_chat_project_list", { accessToken: "" });
    await invokeWebFallback("korvane_chat_project_list", {});
    expect(requests.map((r) => r.headers.authorization)).toEqual([undefined, undefined]);
  });
});

describe("invokeWebFallback refusals", () => {
  it.each([
    ["speech command", "speech_start_recording", "Unsupported command for web runtime: speech_start_recording"],
    ["base URL command", "korvane_set_base_url", "Unsupported command for web runtime: korvane_set_base_url"],
    [
      "desktop Google connect",
      "korvane_google_integration_desktop_connect",
      "Unsupported command for web runtime: korvane_google_integration_desktop_connect",
    ],
    ["inherited object key", "toString", "Unsupported command for web runtime: toString"],
    [
      "store refresh token",
      "korvane_auth_store_refresh_token",
      "Secure token storage is available in the desktop app.",
    ],
    ["read refresh token", "korvane_auth_read_refresh_token", "Secure token storage is available in the desktop app."],
    [
      "clear refresh token",
      "korvane_auth_clear_refresh_token",
      "Secure token storage is available in the desktop app.",
    ],
  ])("%s is rejected without a request", async (_name, command, message) => {
    const { requests } = stubFetch();
    await expect(invokeWebFallback(command, { accessToken })).rejects.toThrow(message);
    expect(requests).toHaveLength(0);
  });

  it("throws the MCP desktop connect at the call, not through a promise", () => {
    const { requests } = stubFetch();
    expect(() => invokeWebFallback("korvane_mcp_desktop_connect", { accessToken, connectionId: "c1" })).toThrow(
      "MCP OAuth is only available in the desktop app.",
    );
    expect(requests).toHaveLength(0);
  });

  // Identifiers never become the text "undefined", an empty segment or a dot segment.
  it.each([
    ["absent id", "korvane_chat_conversation_get", { accessToken }, "Korvane request is missing conversationId."],
    ["null id", "korvane_admin_user_delete", { accessToken, userId: null }, "Korvane request is missing userId."],
    [
      "empty id",
      "korvane_chat_project_delete",
      { accessToken, projectId: "" },
      "Korvane request is missing projectId.",
    ],
    ["object id", "korvane_agent_run_get", { accessToken, runId: {} }, "Korvane request is missing runId."],
    ["absent app key", "korvane_managed_mcp_app_connect", { accessToken }, "Korvane request is missing appKey."],
    ["dot-dot id", "korvane_knowledge_folder_delete", { accessToken, folderId: ".." }, "invalid folderId"],
    ["dot id", "korvane_mcp_connection_delete", { accessToken, connectionId: "." }, "invalid connectionId"],
    [
      "second id absent",
      "korvane_chat_partial_recovery_status",
      { accessToken, conversationId: "c1" },
      "Korvane request is missing turnId.",
    ],
    [
      "dot-dot in a document path",
      "korvane_read_document_by_path",
      { accessToken, path: "~/raw/../secret" },
      '"." or ".."',
    ],
    [
      "absent document path",
      "korvane_knowledge_document_toggle_live_sync",
      { accessToken, enabled: true },
      "Korvane request is missing path.",
    ],
    [
      "blank document path",
      "korvane_read_document_by_path",
      { accessToken, path: " / " },
      "Korvane request is missing path.",
    ],
  ])("%s is rejected without a request", async (_name, command, args, message) => {
    const { requests } = stubFetch({ body: "{}" });
    const result = invokeWebFallback(command, args);
    expect(result).toBeInstanceOf(Promise);
    await expect(result).rejects.toThrow(message);
    expect(requests).toHaveLength(0);
  });

  it("accepts a numeric id as its decimal text", async () => {
    const { requests } = stubFetch({ body: "{}" });
    await invokeWebFallback("korvane_agent_run_get", { accessToken, runId: 42 });
    expect(requests[0]!.url).toBe(`${apiRoot}/agent-runs/42`);
  });
});

describe("invokeWebFallback results", () => {
  it.each([
    ["healthy", '{"status":"healthy"}', { ok: true, status: "healthy", baseUrl: apiRoot, root: "" }],
    ["ok", '{"status":"ok","version":"1"}', { ok: true, status: "ok", baseUrl: apiRoot, root: "" }],
    ["degraded", '{"status":"degraded"}', { ok: false, status: "degraded", baseUrl: apiRoot, root: "" }],
    ["no status", '{"version":"1"}', { ok: false, status: "unknown", baseUrl: apiRoot, root: "" }],
    ["empty body", "", { ok: false, status: "unknown", baseUrl: apiRoot, root: "" }],
  ])("health with %s", async (_name, body, expected) => {
    stubFetch({ body });
    expect(await invokeWebFallback("korvane_health")).toStrictEqual(expected);
  });

  it.each([
    [
      "snake case from the server",
      { registration_enabled: true, allowed_registration_domains: ["x.io"], knowledge_events_enabled: true },
      { registrationEnabled: true, allowedRegistrationDomains: ["x.io"], knowledgeEventsEnabled: true },
    ],
    [
      "camel case from the native side",
      { registrationEnabled: true, allowedRegistrationDomains: ["y.io"], knowledgeEventsEnabled: false },
      { registrationEnabled: true, allowedRegistrationDomains: ["y.io"], knowledgeEventsEnabled: false },
    ],
    [
      "camel case wins, null falls through to snake case",
      {
        registrationEnabled: false,
        registration_enabled: true,
        knowledgeEventsEnabled: null,
        knowledge_events_enabled: true,
      },
      { registrationEnabled: false, allowedRegistrationDomains: [], knowledgeEventsEnabled: true },
    ],
    ["nothing set", {}, { registrationEnabled: false, allowedRegistrationDomains: [], knowledgeEventsEnabled: false }],
  ])("normalizeAuthConfig: %s", (_name, record, expected) => {
    expect(normalizeAuthConfig(record)).toStrictEqual(expected);
  });

  it("auth config from the server is normalized; an empty body fails", async () => {
    stubFetch({
      body: '{"registration_enabled":true,"allowed_registration_domains":[],"knowledge_events_enabled":false}',
    });
    expect(await invokeWebFallback("korvane_auth_config")).toStrictEqual({
      registrationEnabled: true,
      allowedRegistrationDomains: [],
      knowledgeEventsEnabled: false,
    });
    stubFetch({ status: 200, body: "" });
    await expect(invokeWebFallback("korvane_auth_config")).rejects.toBeInstanceOf(TypeError);
  });

  it("passes the server's body through unfiltered", async () => {
    stubFetch({ body: '{"id":"c1","extra":1}' });
    expect(
      await invokeWebFallback("korvane_chat_conversation_get", { accessToken, conversationId: "c1" }),
    ).toStrictEqual({
      id: "c1",
      extra: 1,
    });
  });

  it("lists pinned applications as the body's applications", async () => {
    stubFetch({ body: '{"applications":[{"id":"p1"}]}' });
    expect(await invokeWebFallback("korvane_pinned_apps_list", { accessToken })).toStrictEqual([{ id: "p1" }]);
  });

  it.each([
    ["404 counts as deleted", 404, '{"error":{"code":"not_found","message":"gone"}}', "resolves"],
    ["204 deletes", 204, "", "resolves"],
    ["403 fails", 403, '{"detail":"Forbidden"}', "Forbidden"],
    ["500 fails", 500, "", "Korvane request failed (500)."],
  ])("pinned delete: %s", async (_name, status, body, outcome) => {
    stubFetch({ status, body });
    const result = invokeWebFallback("korvane_pinned_apps_delete", { accessToken, id: "p1" });
    if (outcome === "resolves") await expect(result).resolves.toBeUndefined();
    else await expect(result).rejects.toThrow(new KorvaneHttpError(outcome, status));
  });

  it("passes an HTTP failure on as a KorvaneHttpError", async () => {
    stubFetch({ status: 422, body: '{"error":{"code":"validation_failed","message":"Name is required"}}' });
    const failure = await invokeWebFallback("korvane_chat_project_create", { accessToken, name: "" }).catch(
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(KorvaneHttpError);
    expect(failure).toMatchObject({
      message: "validation_failed: Name is required",
      code: "validation_failed",
      httpStatus: 422,
    });
  });
});

describe("invokeWebFallback uploads", () => {
  const valid = { name: "a.txt", contentType: "text/plain", bytes: [104, 105] };

  it("file drop: valid files first, then scope and the non-blank text fields", async () => {
    const { requests } = stubFetch({ body: '{"batch_id":"b1"}' });
    await invokeWebFallback("korvane_create_file_drop", {
      accessToken,
      files: [
        { name: "broken.bin" },
        valid,
        { name: "", bytes: [1] },
        { name: "raw.bin", bytes: [0, 255] },
        { name: "array.bin", bytes: new Uint8Array([7, 0]) },
        { name: "file.bin", bytes: new Blob([new Uint8Array([9, 1])]) },
      ],
      destinationPath: " ~/raw ",
      instructions: "   ",
      idempotencyKey: "k1",
    });
    const [request] = requests;
    expect(request!.method).toBe("POST");
    expect(request!.url).toBe(`${apiRoot}/file-drops`);
    expect(request!.headers).toStrictEqual({ authorization: `Bearer ${accessToken}` });
    const form = request!.body as FormData;
    expect([...form.keys()]).toEqual([
      "files",
      "files",
      "files",
      "files",
      "scope",
      "destination_path",
      "idempotency_key",
    ]);
    const [first, second, third, fourth] = form.getAll("files") as File[];
    expect([first!.name, first!.type, await first!.text()]).toEqual(["a.txt", "text/plain", "hi"]);
    expect([second!.name, second!.type, [...new Uint8Array(await second!.arrayBuffer())]]).toEqual([
      "raw.bin",
      "application/octet-stream",
      [0, 255],
    ]);
    expect([third!.name, [...new Uint8Array(await third!.arrayBuffer())]]).toEqual(["array.bin", [7, 0]]);
    expect([fourth!.name, [...new Uint8Array(await fourth!.arrayBuffer())]]).toEqual(["file.bin", [9, 1]]);
    expect(form.get("scope")).toBe("private");
    expect(form.get("destination_path")).toBe(" ~/raw ");
  });

  it("file drop keeps a given scope", async () => {
    const { requests } = stubFetch({ body: "{}" });
    await invokeWebFallback("korvane_create_file_drop", { accessToken, files: [valid], scope: "workspace" });
    expect((requests[0]!.body as FormData).get("scope")).toBe("workspace");
  });

  it.each([
    [
      "server status replaced",
      '{"kind":"file_asset","file_id":"f1","status":"processing"}',
      { kind: "file_asset", file_id: "f1", status: "ready" },
    ],
    ["empty answer", "", { status: "ready" }],
  ])("chat attachment upload: %s", async (_name, body, expected) => {
    const { requests } = stubFetch({ body });
    expect(await invokeWebFallback("korvane_chat_attachment_upload", { accessToken, file: valid })).toStrictEqual(
      expected,
    );
    const form = requests[0]!.body as FormData;
    expect(requests[0]!.url).toBe(`${apiRoot}/chat/uploads`);
    expect([...form.keys()]).toEqual(["file"]);
  });

  it.each([
    ["no file", undefined],
    ["no name", { bytes: [1] }],
    ["bytes not a list", { name: "a", bytes: "AQ==" }],
  ])("chat attachment upload refuses %s", async (_name, file) => {
    const { requests } = stubFetch();
    await expect(invokeWebFallback("korvane_chat_attachment_upload", { accessToken, file })).rejects.toThrow(
      "Chat attachment upload requires a file payload.",
    );
    expect(requests).toHaveLength(0);
  });
});
