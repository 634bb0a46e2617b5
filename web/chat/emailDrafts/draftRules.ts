// Turning edits into request bodies and failures into the panel's texts.
import type { KorvaneHttpError } from "../../client/httpError";

export type EmailDraft = {
  id: string;
  status: string;
  provider: string;
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  bodyMarkdown: string;
  renderedPreviewHtml: string;
};

export type DraftEdit = {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
  renderedPreviewHtml: string;
};

export type DraftField = "to" | "cc" | "bcc" | "subject" | "body";
export const previewFields: readonly string[] = ["to", "cc", "bcc", "subject", "body"];

export type DraftMessage = { to: string[]; cc: string[]; bcc: string[]; subject: string; body: string };

export function splitAddresses(text: string): string[] {
  return text
    .split(/[,;]/)
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

export function editOf(draft: EmailDraft): DraftEdit {
  return {
    to: (draft.to ?? []).join(", "),
    cc: (draft.cc ?? []).join(", "),
    bcc: (draft.bcc ?? []).join(", "),
    subject: draft.subject ?? "",
    body: draft.bodyMarkdown ?? "",
    renderedPreviewHtml: draft.renderedPreviewHtml ?? "",
  };
}

// The user changed a field of the draft that has not been sent yet.
export function isEdited(draft: EmailDraft, edit: DraftEdit | undefined): boolean {
  if (!edit) return false;
  const server = editOf(draft);
  return previewFields.some((field) => edit[field as DraftField] !== server[field as DraftField]);
}

export function messageOf(edit: DraftEdit): DraftMessage {
  return {
    to: splitAddresses(edit.to),
    cc: splitAddresses(edit.cc),
    bcc: splitAddresses(edit.bcc),
    subject: edit.subject,
    body: edit.body,
  };
}

export function stagedDrafts(answer: unknown): EmailDraft[] {
  const drafts = (answer as { drafts?: unknown } | undefined)?.drafts;
  if (!Array.isArray(drafts)) return [];
  return (drafts as EmailDraft[]).filter((draft) => draft && draft.status === "staged");
}

export function providerLabel(provider: string | undefined): string {
  if (provider === "gmail") return "Gmail";
  if (provider === "outlook") return "Outlook";
  return "Email";
}

// Read by shape so that this module stays free of the client's code.
export function isHttpError(error: unknown): error is KorvaneHttpError {
  return (
    error instanceof Error &&
    error.name === "KorvaneHttpError" &&
    typeof (error as KorvaneHttpError).httpStatus === "number"
  );
}

export function loadErrorText(error: unknown): string {
  if (isHttpError(error)) {
    if (error.httpStatus === 401 || error.httpStatus === 403) {
      return "Email draft access expired. Sign in again, then reopen the composer.";
    }
    if (error.httpStatus === 404) return "This conversation's email drafts are no longer available.";
    return error.message || "Korvane could not load the email drafts.";
  }
  // fetch rejects with a TypeError when the request never reached the server.
  if (error instanceof TypeError) {
    return "Korvane could not reach the email draft service. Check your connection and reopen the composer.";
  }
  return "Korvane could not load the email drafts.";
}

export function sendErrorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "Failed to send email.";
}

export function discardErrorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "Failed to discard email.";
}

// The notice's subject: what follows "Prepared email draft:" in the activity's message.
export function draftNoticeSubject(message: string | undefined): string {
  if (!message) return "Draft email";
  const marker = "Prepared email draft:";
  const at = message.indexOf(marker);
  if (at < 0) return message;
  return message.slice(at + marker.length).trim() || message;
}
