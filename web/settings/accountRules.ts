// Pure rules of the account screens: the name proposed for a user, invitation addresses.

// "mary-ann.lee@example.com" gives "Mary Ann Lee".
export function nameFromEmail(email: string | null | undefined): string {
  if (!email) return "";
  const local = email.split("@")[0]!.trim();
  return local
    .split(/[._-]+/)
    .filter((piece) => piece !== "")
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1))
    .join(" ");
}

export function initialAccountName(user: { email?: string | null; full_name?: string | null } | null): string {
  const stored = (user?.full_name ?? "").trim();
  return stored || nameFromEmail(user?.email);
}

export function normalizeInviteEmail(text: string): string {
  return text.trim().toLowerCase();
}

export const roleLabels: Record<string, string> = { member: "Member", admin: "Admin", super_admin: "Super admin" };

export function isAdministrator(role: string | null | undefined): boolean {
  return role === "admin" || role === "super_admin";
}
