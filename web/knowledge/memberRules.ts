// Rules of a secret folder's member dialog: suggestions and how each member row reads.
import type { KnowledgeFolderMember, KnowledgeFolderMemberRef } from "./knowledgeRecords";

export type WorkspaceUser = { id: string; email: string; full_name?: string | null; is_active?: boolean };
export type Viewer = { id?: string | null; email?: string | null } | null;

export const suggestionDelayMs = 250;
const suggestionLimit = 5;

export function suggestUsers(
  users: readonly WorkspaceUser[],
  members: readonly KnowledgeFolderMember[],
  query: string,
): WorkspaceUser[] {
  const text = query.trim().toLowerCase();
  if (text === "") return [];
  const memberEmails = new Set(
    members.map((member) => (member.email ?? "").toLowerCase()).filter((email) => email !== ""),
  );
  const memberIds = new Set(members.map((member) => member.userId).filter(Boolean));
  return users
    .filter((user) => !memberEmails.has(user.email.toLowerCase()) && !memberIds.has(user.id))
    .filter((user) => user.email.toLowerCase().includes(text) || (user.full_name ?? "").toLowerCase().includes(text))
    .slice(0, suggestionLimit);
}

export function memberKnownUser(
  member: KnowledgeFolderMemberRef,
  users: readonly WorkspaceUser[],
): WorkspaceUser | undefined {
  return (
    users.find((user) => member.userId && user.id === member.userId) ??
    users.find((user) => member.email && user.email.toLowerCase() === member.email.toLowerCase())
  );
}

export function memberLabel(member: KnowledgeFolderMemberRef, users: readonly WorkspaceUser[]): string {
  const known = memberKnownUser(member, users);
  const name = member.email || known?.email || member.userId || "";
  return known?.full_name ? `${known.full_name} - ${name}` : name;
}

export function isViewer(member: KnowledgeFolderMemberRef, viewer: Viewer): boolean {
  if (!viewer) return false;
  if (viewer.id && member.userId === viewer.id) return true;
  return Boolean(viewer.email && member.email && viewer.email.toLowerCase() === member.email.toLowerCase());
}
