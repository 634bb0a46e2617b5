// A scripted stand-in for fetch that records what the page sends.
import { vi } from "vitest";

export type RecordedRequest = {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: BodyInit | null | undefined;
};

export type ScriptedResponse = { status?: number; body?: string; headers?: Record<string, string> };

export function stubFetch(answer: ScriptedResponse | ((request: RecordedRequest) => ScriptedResponse) = {}) {
  const requests: RecordedRequest[] = [];
  const fetchMock = vi.fn(async (url: string, init: RequestInit = {}) => {
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, name) => (headers[name] = value));
    const request = { method: init.method ?? "GET", url: String(url), headers, body: init.body };
    requests.push(request);
    const scripted = typeof answer === "function" ? answer(request) : answer;
    const status = scripted.status ?? 200;
    // Null-body statuses may not carry a body at all.
    // Bytes rather than text, so that no content type is implied.
    const body =
      status === 204 || status === 205 || status === 304 ? null : new TextEncoder().encode(scripted.body ?? "");
    return new Response(body, { status, headers: scripted.headers });
  });
  vi.stubGlobal("fetch", fetchMock);
  return { requests, fetchMock };
}
