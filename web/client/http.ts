// The page's direct HTTP calls under the API root.
import { httpErrorFromResponse } from "./httpError";
import { apiBaseUrl } from "./runtime";
import { withTokenRenewal } from "./tokenRenewal";

export type RequestJsonOptions = {
  method?: string;
  headers?: Record<string, string>;
  // Already serialized; the web fallback passes JSON text.
  body?: string;
  bearerToken?: string;
};

// One request under the API root. Resolves with the parsed body, or undefined for an empty one. A bearer
// token that has expired is renewed and the request sent once more.
export function requestJson<T = unknown>(path: string, options: RequestJsonOptions = {}): Promise<T> {
  const token = options.bearerToken;
  return withTokenRenewal(token, sendJson<T>(path, options), (renewed) =>
    sendJson<T>(path, { ...options, bearerToken: renewed }),
  );
}

async function sendJson<T>(path: string, options: RequestJsonOptions): Promise<T> {
  // The JSON type goes on every request, GET included; callers may replace it.
  const headers = new Headers({ "Content-Type": "application/json" });
  for (const [name, value] of Object.entries(options.headers ?? {})) headers.set(name, value);
  if (options.bearerToken) headers.set("Authorization", `Bearer ${options.bearerToken}`);
  const response = await fetch(apiBaseUrl() + path, {
    method: options.method ?? "GET",
    headers,
    body: options.body,
  });
  return (await readJsonBody(response)) as T;
}

// A multipart POST; the platform writes the content type with its boundary.
export function postMultipart<T = unknown>(path: string, form: FormData, bearerToken?: string): Promise<T> {
  return withTokenRenewal(bearerToken, sendMultipart<T>(path, form, bearerToken), (renewed) =>
    sendMultipart<T>(path, form, renewed),
  );
}

async function sendMultipart<T>(path: string, form: FormData, bearerToken?: string): Promise<T> {
  const headers = new Headers();
  if (bearerToken) headers.set("Authorization", `Bearer ${bearerToken}`);
  const response = await fetch(apiBaseUrl() + path, { method: "POST", headers, body: form });
  return (await readJsonBody(response)) as T;
}

async function readJsonBody(response: Response): Promise<unknown> {
  const text = await response.text();
  if (!response.ok) throw httpErrorFromResponse(text, response.status);
  if (!text.trim()) return undefined;
  return JSON.parse(text);
}
