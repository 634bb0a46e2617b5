// Pinned applications: one pin per user and path.

import { requireUser } from "./guards.js";
import { empty, json, notFound } from "../http/reply.js";
import { bodyObject, optionalInteger, optionalText, requiredText } from "../http/validate.js";
import { baseName, normalizeKnowledgePath } from "../knowledge.js";
import { pinnedApplication } from "../records.js";
import type { Pin } from "../state.js";
import type { ApiRouter } from "./apiRouter.js";

export function addPinnedRoutes(router: ApiRouter): void {
  router.add("GET", "/v1/pinned-applications", (ctx) => {
    const user = requireUser(ctx);
    const pins = [...ctx.app.state.pins.values()]
      .filter((pin) => pin.userId === user.id)
      .sort((a, b) => a.position - b.position || a.createdAt.localeCompare(b.createdAt));
    return json({ applications: pins.map(pinnedApplication) });
  });

  router.add("PUT", "/v1/pinned-applications/by-target", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const body = bodyObject(ctx);
    const path = normalizeKnowledgePath(requiredText(body, "path"));
    const title = requiredText(body, "title", { allowBlank: true }).trim() || baseName(path);
    const icon = requiredText(body, "icon", { allowBlank: true }).trim() || "layout-dashboard";
    const documentId = optionalText(body, "document_id");
    const position = optionalInteger(body, "position");
    const now = state.clock.iso();
    const mine = [...state.pins.values()].filter((pin) => pin.userId === user.id);
    const existing = mine.find((pin) => pin.path === path);
    if (existing) {
      Object.assign(existing, { title, icon, updatedAt: now });
      if (documentId !== null) existing.documentId = documentId;
      if (position !== null) existing.position = position;
      return json(pinnedApplication(existing));
    }
    const pin: Pin = {
      id: state.ids.next("pin"),
      userId: user.id,
      documentId,
      path,
      title,
      icon,
      position: position ?? Math.max(-1, ...mine.map((candidate) => candidate.position)) + 1,
      createdAt: now,
      updatedAt: now,
    };
    state.pins.set(pin.id, pin);
    return json(pinnedApplication(pin));
  });

  router.add("DELETE", "/v1/pinned-applications/:id", (ctx) => {
    const user = requireUser(ctx);
    const pin = ctx.app.state.pins.get(ctx.params.id!);
    if (!pin || pin.userId !== user.id) throw notFound("Pinned application not found.");
    ctx.app.state.pins.delete(pin.id);
    return empty();
  });
}
