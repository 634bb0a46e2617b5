// Knowledge folders and their members. Every member sees a folder; only its
// admins change it. A change publishes a "folder" knowledge event.

import type { App } from "../app.js";
import { requireUser } from "./guards.js";
import type { RequestContext } from "../http/context.js";
import { empty, forbidden, invalid, json, notFound } from "../http/reply.js";
import { bodyObject, isEmail, optionalText, requiredText, type Body } from "../http/validate.js";
import { ROOTS, folderRoleOf } from "../knowledge.js";
import { knowledgeFolder } from "../records.js";
import type { DevState, Folder, FolderRole, User } from "../state.js";
import type { ApiRouter } from "./apiRouter.js";

const ROLES: FolderRole[] = ["reader", "writer", "admin"];

function roleOf(body: Body): FolderRole {
  const role = body.role;
  if (!ROLES.includes(role as FolderRole)) throw invalid('role must be "reader", "writer" or "admin".', "invalid_role");
  return role as FolderRole;
}

function folderName(body: Body): string {
  const name = requiredText(body, "name").trim();
  if (name.length > 80) throw invalid("name must be at most 80 characters.");
  return name;
}

/** A tree path for a new folder: its name in lower case, made unique. */
function codeFor(state: DevState, name: string): string {
  const base =
    name
      .toLowerCase()
      .normalize("NFKD")
      .replace(/[^a-z0-9]+/g, "-")
      .replace(/^-+|-+$/g, "") || "folder";
  const taken = (code: string) =>
    ROOTS.includes(code as (typeof ROOTS)[number]) ||
    code === "folders" ||
    [...state.folders.values()].some((folder) => folder.code === code);
  if (!taken(base)) return base;
  for (let n = 2; ; n += 1) if (!taken(`${base}-${n}`)) return `${base}-${n}`;
}

function visibleFolder(ctx: RequestContext<App>, user: User): Folder {
  const folder = ctx.app.state.folders.get(ctx.params.folderId!);
  if (!folder || folder.trashedAt || !folderRoleOf(folder, user.id)) throw notFound("Folder not found.");
  return folder;
}

function adminFolder(ctx: RequestContext<App>, user: User): Folder {
  const folder = visibleFolder(ctx, user);
  if (folderRoleOf(folder, user.id) !== "admin") throw forbidden("Only folder admins can change this folder.");
  return folder;
}

function announce(state: DevState, folder: Folder, action: string, extraAudience: string[] = []): void {
  state.knowledgeLog.append({
    event_type: "folder",
    action,
    path: folder.code,
    parent_path: null,
    payload: { folder_id: folder.id, source: "user" },
    created_at: state.clock.iso(),
    audience: [...new Set([...folder.members.map((member) => member.userId), ...extraAudience])],
  });
}

/** A folder must keep at least one admin, or nobody could manage it again. */
function keepsAnAdmin(folder: Folder, members: Folder["members"]): void {
  if (folder.members.some((member) => member.role === "admin") && !members.some((member) => member.role === "admin")) {
    throw invalid("A folder needs at least one admin.", "last_admin");
  }
}

function setMember(state: DevState, folder: Folder, userId: string, role: FolderRole): void {
  const members = folder.members.filter((member) => member.userId !== userId);
  members.push({ userId, role });
  keepsAnAdmin(folder, members);
  folder.members = members;
  announce(state, folder, "members_changed");
}

export function addFolderRoutes(router: ApiRouter): void {
  router.add("GET", "/v1/knowledge/folders", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const folders = [...state.folders.values()].filter((folder) => !folder.trashedAt && folderRoleOf(folder, user.id));
    return json({ folders: folders.map((folder) => knowledgeFolder(state, folder, user)) });
  });

  router.add("POST", "/v1/knowledge/folders", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const body = bodyObject(ctx);
    const name = folderName(body);
    const members: Folder["members"] = [{ userId: user.id, role: "admin" }];
    const requested = body.members ?? [];
    if (!Array.isArray(requested)) throw invalid("members must be a list.");
    for (const item of requested as Body[]) {
      if (typeof item !== "object" || item === null) throw invalid("Each member must be an object.");
      const role = roleOf(item);
      const userId = optionalText(item, "userId");
      const email = optionalText(item, "email");
      const member = userId !== null ? state.users.get(userId) : email !== null ? state.userByEmail(email) : undefined;
      if (!member) throw invalid("Each member needs the userId or email of a workspace user.", "unknown_user");
      if (member.id === user.id) continue;
      members.push({ userId: member.id, role });
    }
    const folder: Folder = {
      id: state.ids.next("folder"),
      name,
      code: codeFor(state, name),
      projectId: null,
      createdAt: state.clock.iso(),
      trashedAt: null,
      purgeAfter: null,
      members,
    };
    state.folders.set(folder.id, folder);
    state.knowledge.set(folder.code, { kind: "directory", key: folder.code, updatedAt: folder.createdAt });
    announce(state, folder, "created");
    return json(knowledgeFolder(state, folder, user), 201);
  });

  router.add("PATCH", "/v1/knowledge/folders/:folderId", (ctx) => {
    const user = requireUser(ctx);
    const folder = adminFolder(ctx, user);
    folder.name = folderName(bodyObject(ctx));
    announce(ctx.app.state, folder, "renamed");
    return json(knowledgeFolder(ctx.app.state, folder, user));
  });

  // Deleting moves the folder to the trash; it is purged 30 days later.
  router.add("DELETE", "/v1/knowledge/folders/:folderId", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const folder = adminFolder(ctx, user);
    announce(state, folder, "deleted");
    folder.trashedAt = state.clock.iso();
    folder.purgeAfter = state.clock.iso(30 * 86400_000);
    return empty();
  });

  router.add("PUT", "/v1/knowledge/folders/:folderId/members/by-email", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const folder = adminFolder(ctx, user);
    const body = bodyObject(ctx);
    const email = requiredText(body, "email").trim();
    const role = roleOf(body);
    if (!isEmail(email)) throw invalid("Enter a valid e-mail address.", "invalid_email");
    const member = state.userByEmail(email);
    if (!member || !member.isActive)
      throw notFound("No active workspace user has this e-mail address.", "unknown_user");
    setMember(state, folder, member.id, role);
    return json(knowledgeFolder(state, folder, user));
  });

  router.add("PUT", "/v1/knowledge/folders/:folderId/members/:userId", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const folder = adminFolder(ctx, user);
    const role = roleOf(bodyObject(ctx));
    const memberId = ctx.params.userId!;
    if (!folder.members.some((member) => member.userId === memberId)) throw notFound("Member not found.");
    setMember(state, folder, memberId, role);
    return json(knowledgeFolder(state, folder, user));
  });

  router.add("DELETE", "/v1/knowledge/folders/:folderId/members/:userId", (ctx) => {
    const user = requireUser(ctx);
    const state = ctx.app.state;
    const folder = adminFolder(ctx, user);
    const memberId = ctx.params.userId!;
    if (!folder.members.some((member) => member.userId === memberId)) throw notFound("Member not found.");
    const members = folder.members.filter((member) => member.userId !== memberId);
    keepsAnAdmin(folder, members);
    folder.members = members;
    announce(state, folder, "members_changed", [memberId]);
    return empty();
  });
}
