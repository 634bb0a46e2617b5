// What hangs off a conversation besides its messages: e-mail drafts, message
// feedback and generated PDF documents.

import type { App } from "../app.js";
import { requireUser } from "./guards.js";
import type { RequestContext } from "../http/context.js";
import { bytes, conflict, invalid, json, notFound } from "../http/reply.js";
import { bodyObject, isEmail, optionalBodyObject, requiredText, type Body } from "../http/validate.js";
import { countListCall } from "../emailDrafts.js";
import { minimalPdf } from "../pdf.js";
import { chatConversation, chatMessage } from "../records.js";
import type { DevState, EmailDraft, GeneratedDocument, User } from "../state.js";
import { ownConversation } from "./chat.js";
import type { ApiRouter } from "./apiRouter.js";

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

/** Paragraphs, line breaks and **bold**: enough Markdown for a draft preview. */
export function renderDraftHtml(markdown: string): string {
  return markdown
    .trim()
    .split(/\n{2,}/)
    .filter((paragraph) => paragraph.trim() !== "")
    .map(
      (paragraph) =>
        `<p>${escapeHtml(paragraph)
          .replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>")
          .replace(/\n/g, "<br>")}</p>`,
    )
    .join("");
}

function recipients(body: Body, key: string, required: boolean): string[] {
  const value = body[key] ?? [];
  if (!Array.isArray(value) || !value.every((item) => typeof item === "string"))
    throw invalid(`${key} must be a list of e-mail addresses.`);
  const addresses = (value as string[]).map((item) => item.trim()).filter((item) => item !== "");
  const wrong = addresses.find((address) => !isEmail(address));
  if (wrong) throw invalid(`"${wrong}" is not an e-mail address.`, "invalid_email");
  if (required && addresses.length === 0) throw invalid("Add at least one recipient.");
  return addresses;
}

function draftEdit(body: Body, forSend: boolean) {
  return {
    to: recipients(body, "to", forSend),
    cc: recipients(body, "cc", false),
    bcc: recipients(body, "bcc", false),
    subject: requiredText(body, "subject", { allowBlank: !forSend }),
    body: requiredText(body, "body", { allowBlank: true }),
  };
}

function stagedDraft(ctx: RequestContext<App>, user: User): EmailDraft {
  const conversation = ownConversation(ctx.app.state, user, ctx.params.conversationId!);
  const draft = conversation.drafts.find((candidate) => candidate.id === ctx.params.draftId);
  if (!draft) throw notFound("Draft not found.");
  if (draft.status !== "staged") throw conflict(`This draft was already ${draft.status}.`, "already_resolved");
  return draft;
}

function finalize(document: GeneratedDocument): GeneratedDocument {
  document.hasCurrentPdf = true;
  document.currentPdf = {
    downloadUrl: `/generated-documents/${encodeURIComponent(document.id)}/pdf`,
    filename: `${document.title.replace(/[\\/:*?"<>|]/g, "_")}.pdf`,
  };
  return document;
}

function generatedDocumentsOf(state: DevState, user: User): GeneratedDocument[] {
  const documents: GeneratedDocument[] = [];
  for (const conversation of state.conversations.values()) {
    if (conversation.userId !== user.id) continue;
    for (const message of conversation.messages) documents.push(...(message.generatedDocuments ?? []));
  }
  for (const run of state.agentRuns.values()) {
    if (run.userId === user.id) documents.push(...(run.generatedDocuments ?? []));
  }
  return documents;
}

export function addChatExtraRoutes(router: ApiRouter): void {
  const drafts = "/v1/chat-conversations/:conversationId/email-drafts";
  router.add("GET", drafts, (ctx) => {
    const user = requireUser(ctx);
    const conversation = ownConversation(ctx.app.state, user, ctx.params.conversationId!);
    countListCall(conversation);
    return json({ drafts: conversation.drafts.map((draft) => ({ ...draft })) });
  });
  router.add("POST", `${drafts}/:draftId/send`, (ctx) => {
    const user = requireUser(ctx);
    const edit = draftEdit(bodyObject(ctx), true);
    const draft = stagedDraft(ctx, user);
    Object.assign(draft, {
      to: edit.to,
      cc: edit.cc,
      bcc: edit.bcc,
      subject: edit.subject,
      bodyMarkdown: edit.body,
      renderedPreviewHtml: renderDraftHtml(edit.body),
      status: "sent",
    });
    return json({ ...draft });
  });
  router.add("POST", `${drafts}/:draftId/cancel`, (ctx) => {
    const user = requireUser(ctx);
    optionalBodyObject(ctx);
    const draft = stagedDraft(ctx, user);
    draft.status = "cancelled";
    return json({ ...draft });
  });
  router.add("POST", `${drafts}/:draftId/render-preview`, (ctx) => {
    const user = requireUser(ctx);
    const edit = draftEdit(bodyObject(ctx), false);
    stagedDraft(ctx, user);
    return json({ renderedPreviewHtml: renderDraftHtml(edit.body) });
  });

  router.add("PUT", "/v1/chat-conversations/:conversationId/messages/:messageId/feedback", (ctx) => {
    const user = requireUser(ctx);
    const conversation = ownConversation(ctx.app.state, user, ctx.params.conversationId!);
    const message = conversation.messages.find((candidate) => candidate.id === ctx.params.messageId);
    if (!message) throw notFound("Message not found.");
    const rating = bodyObject(ctx).rating;
    if (rating !== "up" && rating !== "down" && rating !== null) throw invalid('rating must be "up", "down" or null.');
    message.feedback = rating;
    return json(chatMessage(message));
  });

  router.add("POST", "/v1/chat-conversations/:conversationId/generated-pdf/finalize", (ctx) => {
    const user = requireUser(ctx);
    const conversation = ownConversation(ctx.app.state, user, ctx.params.conversationId!);
    for (const message of conversation.messages) {
      for (const document of message.generatedDocuments ?? []) if (document.type !== "email_draft") finalize(document);
    }
    return json(chatConversation(conversation));
  });
  router.add("POST", "/v1/agent-runs/:runId/generated-pdf/finalize", (ctx) => {
    const user = requireUser(ctx);
    const run = ctx.app.state.agentRuns.get(ctx.params.runId!);
    if (!run || run.userId !== user.id) throw notFound("Agent run not found.");
    const document = run.generatedDocuments?.[0];
    if (!document) throw conflict("This run has no generated document yet.", "not_ready");
    return json(finalize(document));
  });
  router.add("GET", "/v1/generated-documents/:documentId/pdf", (ctx) => {
    const user = requireUser(ctx);
    const document = generatedDocumentsOf(ctx.app.state, user).find(
      (candidate) => candidate.id === ctx.params.documentId,
    );
    if (!document || !document.currentPdf) throw notFound("PDF not found.");
    return bytes(minimalPdf(document.title), "application/pdf", 200, {
      "content-disposition": `attachment; filename="${document.currentPdf.filename.replace(/"/g, "")}"`,
    });
  });
}
