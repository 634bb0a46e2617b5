// Server calls that have no native command; the page makes them itself in both runtimes.
import { httpErrorFromResponse } from "./httpError";
import { requestJson } from "./http";
import { encodeIdSegment, encodePathSegments } from "./paths";
import { apiBaseUrl } from "./runtime";

function postJson<T>(accessToken: string, path: string, body?: unknown): Promise<T> {
  return requestJson<T>(path, {
    method: "POST",
    bearerToken: accessToken,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
}

export function googleIntegrationWebUrl<T = unknown>(accessToken: string, body: unknown): Promise<T> {
  return postJson(accessToken, "/integrations/google/url", body);
}

export function googleIntegrationWebExchange<T = unknown>(accessToken: string, body: unknown): Promise<T> {
  return postJson(accessToken, "/integrations/google/exchange", body);
}

// Identifiers go in as single segments here too: a raw "/" or ".." would send the POST elsewhere.
export async function chatGeneratedPdfFinalize<T = unknown>(accessToken: string, conversationId: string): Promise<T> {
  return postJson(
    accessToken,
    `/chat-conversations/${encodeIdSegment(conversationId, "conversationId")}/generated-pdf/finalize`,
  );
}

export async function agentRunGeneratedPdfFinalize<T = unknown>(accessToken: string, runId: string): Promise<T> {
  return postJson(accessToken, `/agent-runs/${encodeIdSegment(runId, "runId")}/generated-pdf/finalize`);
}

function draftsPath(conversationId: string): string {
  return `/chat-conversations/${encodeIdSegment(conversationId, "conversationId")}/email-drafts`;
}

function draftPath(conversationId: string, draftId: string): string {
  return `${draftsPath(conversationId)}/${encodeIdSegment(draftId, "draftId")}`;
}

export async function emailDraftList<T = unknown>(accessToken: string, conversationId: string): Promise<T> {
  return requestJson<T>(draftsPath(conversationId), { bearerToken: accessToken });
}

export async function emailDraftSend<T = unknown>(
  accessToken: string,
  conversationId: string,
  draftId: string,
  message: unknown,
): Promise<T> {
  return postJson(accessToken, `${draftPath(conversationId, draftId)}/send`, message);
}

export async function emailDraftCancel<T = unknown>(
  accessToken: string,
  conversationId: string,
  draftId: string,
): Promise<T> {
  return postJson(accessToken, `${draftPath(conversationId, draftId)}/cancel`, {});
}

export async function emailDraftRenderPreview<T = unknown>(
  accessToken: string,
  conversationId: string,
  draftId: string,
  draft: unknown,
): Promise<T> {
  return postJson(accessToken, `${draftPath(conversationId, draftId)}/render-preview`, draft);
}

export type FeedbackRating = "up" | "down" | null;

export async function messageFeedbackSet<T = unknown>(
  accessToken: string,
  conversationId: string,
  messageId: string,
  rating: FeedbackRating,
): Promise<T> {
  const path = `/chat-conversations/${encodeIdSegment(conversationId, "conversationId")}/messages/${encodeIdSegment(messageId, "messageId")}/feedback`;
  return requestJson<T>(path, { method: "PUT", bearerToken: accessToken, body: JSON.stringify({ rating }) });
}

export type FileAssetContent = { content: Blob; contentType: string };

export async function fileAssetContentFetch(accessToken: string, path: string): Promise<FileAssetContent> {
  const url = `${apiBaseUrl()}/knowledge/file-assets/${encodePathSegments(path)}/content`;
  const response = await fetchWithBearer(url, accessToken);
  return { content: await response.blob(), contentType: response.headers.get("Content-Type") ?? "" };
}

// The URL a download is fetched from, and whether the token may go with it: only to the API's own
// origin, since a server-supplied absolute address may point anywhere.
export function downloadTarget(urlOrPath: string): { url: string; withToken: boolean } {
  if (!/^https?:\/\//i.test(urlOrPath)) return { url: apiBaseUrl() + urlOrPath, withToken: true };
  const origin = originOf(urlOrPath);
  return { url: urlOrPath, withToken: origin !== null && origin === originOf(apiBaseUrl()) };
}

// Fetches a download's bytes; a failed status becomes a KorvaneHttpError.
export async function fetchDownload(accessToken: string, urlOrPath: string): Promise<Blob> {
  const { url, withToken } = downloadTarget(urlOrPath);
  const response = withToken ? await fetchWithBearer(url, accessToken) : await fetchChecked(url, new Headers());
  return response.blob();
}

// Only the Authorization header, sent even with an empty token.
function fetchWithBearer(url: string, accessToken: string): Promise<Response> {
  return fetchChecked(url, new Headers({ Authorization: `Bearer ${accessToken}` }));
}

async function fetchChecked(url: string, headers: Headers): Promise<Response> {
  const response = await fetch(url, { headers });
  if (!response.ok) throw httpErrorFromResponse(await response.text(), response.status);
  return response;
}

function originOf(url: string): string | null {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}
