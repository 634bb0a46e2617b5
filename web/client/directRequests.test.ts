import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { stubFetch } from "../test/fetchStub";
import * as direct from "./directRequests";
import { defaultBaseUrl } from "./constants";
import { setBaseUrl } from "./runtime";

const root = "http://127.0.0.1:8000/v1";

beforeEach(async () => {
  await setBaseUrl(defaultBaseUrl);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("direct JSON requests", () => {
  const draft = { to: ["a@x.io"], cc: [], bcc: [], subject: "S", body: "B" };

  it.each([
    [
      "google web URL",
      () => direct.googleIntegrationWebUrl("t", { runtime: "web", redirect_uri: "http://p/cb" }),
      "POST",
      "/integrations/google/url",
      '{"runtime":"web","redirect_uri":"http://p/cb"}',
    ],
    [
      "google web exchange",
      () => direct.googleIntegrationWebExchange("t", { code: "c" }),
      "POST",
      "/integrations/google/exchange",
      '{"code":"c"}',
    ],
    [
      "chat PDF finalize",
      () => direct.chatGeneratedPdfFinalize("t", "c1"),
      "POST",
      "/chat-conversations/c1/generated-pdf/finalize",
      undefined,
    ],
    // Encoded like every other id, so that a "/" cannot send the POST elsewhere.
    [
      "run PDF finalize, id encoded",
      () => direct.agentRunGeneratedPdfFinalize("t", "r/1"),
      "POST",
      "/agent-runs/r%2F1/generated-pdf/finalize",
      undefined,
    ],
    ["draft list", () => direct.emailDraftList("t", "c 1"), "GET", "/chat-conversations/c%201/email-drafts", undefined],
    [
      "draft send",
      () => direct.emailDraftSend("t", "c1", "d#1", draft),
      "POST",
      "/chat-conversations/c1/email-drafts/d%231/send",
      JSON.stringify(draft),
    ],
    [
      "draft cancel",
      () => direct.emailDraftCancel("t", "c1", "d1"),
      "POST",
      "/chat-conversations/c1/email-drafts/d1/cancel",
      "{}",
    ],
    [
      "draft preview",
      () => direct.emailDraftRenderPreview("t", "c1", "d1", draft),
      "POST",
      "/chat-conversations/c1/email-drafts/d1/render-preview",
      JSON.stringify(draft),
    ],
    [
      "feedback up",
      () => direct.messageFeedbackSet("t", "c1", "m/1", "up"),
      "PUT",
      "/chat-conversations/c1/messages/m%2F1/feedback",
      '{"rating":"up"}',
    ],
    [
      "feedback cleared",
      () => direct.messageFeedbackSet("t", "c1", "m1", null),
      "PUT",
      "/chat-conversations/c1/messages/m1/feedback",
      '{"rating":null}',
    ],
  ])("%s", async (_name, call, method, path, body) => {
    const { requests } = stubFetch({ body: "{}" });
    await call();
    expect(requests.map((r) => [r.method, r.url, r.body, r.headers.authorization])).toEqual([
      [method, root + path, body, "Bearer t"],
    ]);
  });

  it.each([
    ["absent conversation", () => direct.emailDraftList("t", undefined as unknown as string)],
    ["dot-dot draft", () => direct.emailDraftCancel("t", "c1", "..")],
    ["empty run", () => direct.agentRunGeneratedPdfFinalize("t", "")],
  ])("refuses %s without a request", async (_name, call) => {
    const { requests } = stubFetch();
    await expect(call()).rejects.toThrow("Korvane request");
    expect(requests).toHaveLength(0);
  });
});

describe("fileAssetContentFetch", () => {
  it("gets the bytes and type with only the authorization header", async () => {
    const { requests } = stubFetch({ body: "PNG", headers: { "Content-Type": "image/png" } });
    const result = await direct.fileAssetContentFetch("t", "/Team/logo 1.png");
    expect(requests.map((r) => [r.url, r.headers])).toEqual([
      [`${root}/knowledge/file-assets/Team/logo%201.png/content`, { authorization: "Bearer t" }],
    ]);
    expect([await result.content.text(), result.contentType]).toEqual(["PNG", "image/png"]);
  });

  it("sends the header even with an empty token, and reports a missing type as empty", async () => {
    const { requests } = stubFetch({ body: "x" });
    const result = await direct.fileAssetContentFetch("", "a.bin");
    expect(requests[0]!.headers.authorization).toBe("Bearer");
    expect(result.contentType).toBe("");
  });

  it.each([
    ["empty body", 404, "", "Korvane request failed (404)."],
    ["error envelope", 403, '{"error":{"code":"forbidden","message":"No access"}}', "forbidden: No access"],
  ])("fails a %s as a KorvaneHttpError", async (_name, status, body, message) => {
    stubFetch({ status, body });
    await expect(direct.fileAssetContentFetch("t", "a.png")).rejects.toMatchObject({
      name: "KorvaneHttpError",
      message,
      httpStatus: status,
    });
  });

  it("refuses a dot-dot path", async () => {
    const { requests } = stubFetch();
    await expect(direct.fileAssetContentFetch("t", "a/../../admin")).rejects.toThrow('"." or ".."');
    expect(requests).toHaveLength(0);
  });
});

describe("downloadTarget", () => {
  it.each([
    [
      "a path under the API root",
      "/knowledge/file-assets/a%20b/content",
      `${root}/knowledge/file-assets/a%20b/content`,
      true,
    ],
    [
      "an absolute URL on the API's origin",
      "http://127.0.0.1:8000/v1/files/1",
      "http://127.0.0.1:8000/v1/files/1",
      true,
    ],
    ["the same origin in other letter case", "HTTP://127.0.0.1:8000/x", "HTTP://127.0.0.1:8000/x", true],
    // The token stays home: a server-supplied address may point anywhere.
    ["another host", "https://cdn.example/files/1.pdf", "https://cdn.example/files/1.pdf", false],
    ["another port", "http://127.0.0.1:9000/x", "http://127.0.0.1:9000/x", false],
    ["another scheme", "https://127.0.0.1:8000/x", "https://127.0.0.1:8000/x", false],
    ["an address that does not parse", "http://", "http://", false],
  ])("%s", (_name, input, url, withToken) => {
    expect(direct.downloadTarget(input)).toStrictEqual({ url, withToken });
  });
});
