import { afterEach, describe, expect, it, vi } from "vitest";
import { stubFetch } from "../test/fetchStub";
import { postMultipart, requestJson } from "./http";
import { KorvaneHttpError } from "./httpError";

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("requestJson", () => {
  it("sends the JSON type on every request and the bearer token when there is one", async () => {
    const { requests } = stubFetch({ body: "[]" });
    await requestJson("/admin/users", { bearerToken: "t1" });
    await requestJson("/x", { method: "DELETE", bearerToken: "" });
    expect(requests.map((r) => [r.method, r.url, r.headers])).toEqual([
      [
        "GET",
        "http://127.0.0.1:8000/v1/admin/users",
        { "content-type": "application/json", authorization: "Bearer t1" },
      ],
      ["DELETE", "http://127.0.0.1:8000/v1/x", { "content-type": "application/json" }],
    ]);
  });

  it("lets the caller replace the content type, whatever its spelling", async () => {
    const { requests } = stubFetch();
    await requestJson("/x", { method: "POST", body: "a=1", headers: { "content-type": "text/plain", "X-Extra": "1" } });
    expect(requests[0]!.headers).toStrictEqual({ "content-type": "text/plain", "x-extra": "1" });
    expect(requests[0]!.body).toBe("a=1");
  });

  it.each([
    ["a JSON object", 200, '{"a":1}', { a: 1 }],
    ["a JSON null", 200, "null", null],
    ["an empty body", 200, "", undefined],
    ["a body of blanks", 200, " \n\t", undefined],
    ["204", 204, "", undefined],
  ])("resolves %s", async (_name, status, body, expected) => {
    stubFetch({ status, body });
    expect(await requestJson("/x")).toStrictEqual(expected);
  });

  it("fails a non-JSON 2xx body with the parser's error", async () => {
    stubFetch({ body: "<html>" });
    await expect(requestJson("/x")).rejects.toBeInstanceOf(SyntaxError);
  });

  it("fails an error status with a KorvaneHttpError", async () => {
    stubFetch({ status: 401, body: '{"detail":"Invalid token"}' });
    await expect(requestJson("/x")).rejects.toMatchObject({
      name: "KorvaneHttpError",
      message: "Invalid token",
      httpStatus: 401,
    });
  });

  it("passes a network failure on as the platform's error", async () => {
    const networkError = new TypeError("Failed to fetch");
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(networkError));
    await expect(requestJson("/x")).rejects.toBe(networkError);
  });
});

describe("postMultipart", () => {
  it("posts the form with only the authorization header", async () => {
    const { requests } = stubFetch({ body: '{"ok":true}' });
    const form = new FormData();
    form.append("scope", "private");
    expect(await postMultipart("/file-drops", form, "t1")).toStrictEqual({ ok: true });
    await postMultipart("/file-drops", form, "");
    expect(requests.map((r) => [r.method, r.url, r.headers, r.body])).toEqual([
      ["POST", "http://127.0.0.1:8000/v1/file-drops", { authorization: "Bearer t1" }, form],
      ["POST", "http://127.0.0.1:8000/v1/file-drops", {}, form],
    ]);
  });

  it("fails an error status with a KorvaneHttpError", async () => {
    stubFetch({ status: 413, body: "" });
    const failure = await postMultipart("/chat/uploads", new FormData(), "t").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(KorvaneHttpError);
    expect(failure).toMatchObject({ message: "Korvane request failed (413).", httpStatus: 413, code: undefined });
  });
});
