// Chat projects, conversations, messages and partial-answer recovery.

import type { App } from "../app.js";
import { readAttachmentList } from "../attachments.js";
import { requireUser } from "./guards.js";
import { createConversation, recoverTurn, replyNow } from "../chatTurns.js";
import type { RequestContext } from "../http/context.js";
import { empty, invalid, json, notFound } from "../http/reply.js";
import { bodyObject, optionalInteger, optionalText, requiredText, type Body } from "../http/validate.js";
import { chatConversation, chatProject, conversationSummary } from "../records.js";
import type { AttachmentRef, Conversation, DevState, Project, Turn, User } from "../state.js";
import type { ApiRouter } from "./apiRouter.js";

export function ownProject(state: DevState, user: User, id: string): Project {
  const project = state.projects.get(id);
  if (!project || project.userId !== user.id) throw notFound("Project not found.");
  return project;
}

export function ownConversation(state: DevState, user: User, id: string): Conversation {
  const conversation = state.conversations.get(id);
  if (!conversation || conversation.userId !== user.id) throw notFound("Conversation not found.");
  return conversation;
}

function attachmentsOf(body: Body): AttachmentRef[] | null {
  if (body.attachments === undefined || body.attachments === null) return null;
  const refs = readAttachmentList(body.attachments);
  if (typeof refs === "string") throw invalid(refs);
  return refs;
}

function messageOf(body: Body, attachments: AttachmentRef[] | null): string {
  const message = requiredText(body, "message", { allowBlank: true });
  if (message.trim() === "" && (attachments ?? []).length === 0) throw invalid("message must not be blank.");
  return message;
}

function projectName(body: Body): string {
  const name = requiredText(body, "name").trim();
  if (name.length > 120) throw invalid("name must be at most 120 characters.");
  return name;
}

function ownTurn(ctx: RequestContext<App>, user: User): Turn {
  const conversation = ownConversation(ctx.app.state, user, ctx.params.conversationId!);
  const turn = ctx.app.state.turns.get(ctx.params.turnId!);
  if (!turn || turn.conversationId !== conversation.id) throw notFound("Turn not found.");
  return turn;
}

function recoveryResponse(
  turn: Turn,
  status: string,
  extra: { retry?: number; recoverAfter?: number; recovered?: number } = {},
) {
  return {
    status,
    retry_after_seconds: extra.retry ?? 0,
    recover_after_seconds: extra.recoverAfter ?? 0,
    server_recovery_active: false,
    conversation_id: turn.conversationId,
    turn_id: turn.id,
    assistant_message_id: turn.assistantMessageId,
    recovered_characters: extra.recovered ?? null,
  };
}

function recoveryStatus(turn: Turn) {
  switch (turn.status) {
    case "running":
      return recoveryResponse(turn, "wait", { retry: 2, recoverAfter: 10 });
    case "interrupted":
      return recoveryResponse(turn, "needs_client_partial", { retry: 1 });
    default:
      return recoveryResponse(turn, "already_terminal");
  }
}

function recoverPartial(ctx: RequestContext<App>) {
  const user = requireUser(ctx);
  const turn = ownTurn(ctx, user);
  const body = bodyObject(ctx);
  const key = requiredText(body, "idempotency_key");
  const reason = requiredText(body, "reason");
  const text = requiredText(body, "observed_answer_text", { allowBlank: true });
  const generation = optionalInteger(body, "observed_generation");
  if (generation === null) throw invalid("observed_generation is required.");
  optionalInteger(body, "observed_conversation_seq");
  optionalInteger(body, "observed_turn_seq");
  optionalText(body, "last_reset_event_id");
  optionalText(body, "last_client_event_id");
  const repeated = turn.recoveryKeys.get(key);
  if (repeated) return json(repeated);
  let answer;
  if (turn.status === "interrupted") {
    recoverTurn(ctx.app.state, turn, { text, reason, generation });
    answer = recoveryResponse(turn, "recovered", { recovered: text.length });
  } else {
    answer = recoveryStatus(turn);
  }
  turn.recoveryKeys.set(key, answer);
  return json(answer);
}

export function addChatRoutes(router: ApiRouter): void {
  router.add("GET", "/v1/chat-projects", (ctx) => {
    const user = requireUser(ctx);
    const projects = [...ctx.app.state.projects.values()].filter((project) => project.userId === user.id);
    return json(projects.map(chatProject));
  });
  router.add("POST", "/v1/chat-projects", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const now = state.clock.iso();
    const project: Project = {
      id: state.ids.next("project"),
      userId: user.id,
      name: projectName(bodyObject(ctx)),
      createdAt: now,
      updatedAt: now,
    };
    state.projects.set(project.id, project);
    return json(chatProject(project), 201);
  });
  router.add("PATCH", "/v1/chat-projects/:projectId", (ctx) => {
    const user = requireUser(ctx);
    const project = ownProject(ctx.app.state, user, ctx.params.projectId!);
    project.name = projectName(bodyObject(ctx));
    project.updatedAt = ctx.app.state.clock.iso();
    return json(chatProject(project));
  });
  router.add("DELETE", "/v1/chat-projects/:projectId", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const project = ownProject(state, user, ctx.params.projectId!);
    state.projects.delete(project.id);
    // Its conversations stay, unfiled.
    for (const conversation of state.conversations.values()) {
      if (conversation.projectId === project.id) conversation.projectId = null;
    }
    return empty();
  });

  router.add("GET", "/v1/chat-conversations", (ctx) => {
    const user = requireUser(ctx);
    const conversations = [...ctx.app.state.conversations.values()]
      .filter((conversation) => conversation.userId === user.id)
      .sort((a, b) => b.updatedAt.localeCompare(a.updatedAt));
    return json({ conversations: conversations.map(conversationSummary) });
  });
  router.add("POST", "/v1/chat-conversations", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const body = bodyObject(ctx);
    const attachments = attachmentsOf(body);
    const message = messageOf(body, attachments);
    const projectId = optionalText(body, "project_id");
    if (projectId !== null) ownProject(state, user, projectId);
    const title = optionalText(body, "title");
    const conversation = createConversation(state, user, {
      projectId,
      title: title !== null && title.trim() !== "" ? title.trim() : null,
      scopedKorvanePath: optionalText(body, "scoped_korvane_path"),
    });
    replyNow(state, conversation, message, attachments);
    return json(chatConversation(conversation), 201);
  });
  router.add("GET", "/v1/chat-conversations/:conversationId", (ctx) => {
    const user = requireUser(ctx);
    return json(chatConversation(ownConversation(ctx.app.state, user, ctx.params.conversationId!)));
  });
  router.add("PATCH", "/v1/chat-conversations/:conversationId", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const conversation = ownConversation(state, user, ctx.params.conversationId!);
    const body = bodyObject(ctx);
    if ("project_id" in body) {
      const projectId = optionalText(body, "project_id");
      if (projectId !== null) ownProject(state, user, projectId);
      conversation.projectId = projectId;
    }
    // The browser sends title null on a move; only a text renames.
    if (body.title !== undefined && body.title !== null) conversation.title = requiredText(body, "title").trim();
    conversation.updatedAt = state.clock.iso();
    return json(chatConversation(conversation));
  });
  router.add("DELETE", "/v1/chat-conversations/:conversationId", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const conversation = ownConversation(state, user, ctx.params.conversationId!);
    for (const turn of state.turns.values()) {
      if (turn.conversationId === conversation.id && turn.status === "running") {
        state.cancel(turn.timer);
        turn.status = "cancelled";
      }
    }
    state.conversations.delete(conversation.id);
    return empty();
  });
  router.add("POST", "/v1/chat-conversations/:conversationId/messages", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const conversation = ownConversation(state, user, ctx.params.conversationId!);
    const body = bodyObject(ctx);
    const attachments = attachmentsOf(body);
    replyNow(state, conversation, messageOf(body, attachments), attachments);
    return json(chatConversation(conversation));
  });
  router.add("GET", "/v1/chat-conversations/:conversationId/turns/:turnId/recover-partial-status", (ctx) => {
    const user = requireUser(ctx);
    return json(recoveryStatus(ownTurn(ctx, user)));
  });
  router.add("POST", "/v1/chat-conversations/:conversationId/turns/:turnId/recover-partial", recoverPartial);
}
