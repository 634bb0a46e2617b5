// Display labels of the OAuth scopes that the Google and Microsoft connections report.

const googleScopeHost = "https://www.googleapis.com/auth/";

const googleScopeNames: [name: string, label: string][] = [
  ["calendar.readonly", "Calendar read"],
  ["calendar.events", "Calendar events"],
  ["calendar", "Calendar full access"],
  ["gmail.modify", "Gmail modify"],
  ["gmail.readonly", "Gmail read"],
  ["gmail.compose", "Gmail compose"],
  ["gmail.settings.basic", "Gmail settings"],
  ["drive", "Drive access"],
  ["contacts.readonly", "Contacts read"],
  ["directory.readonly", "Directory read"],
  ["contacts.other.readonly", "Other contacts read"],
  ["userinfo.profile", "Profile identity"],
  ["userinfo.email", "Email identity"],
];

export const googleScopeLabels: Record<string, string> = {
  ...Object.fromEntries(googleScopeNames.map(([name, label]) => [googleScopeHost + name, label])),
  openid: "OpenID identity",
};

export const microsoftScopeLabels: Record<string, string> = {
  offline_access: "Offline access",
  openid: "OpenID identity",
  profile: "Profile identity",
  "User.Read": "Signed-in user profile",
  "Mail.ReadWrite": "Mail read and write",
  "Mail.Send": "Mail send",
  "Calendars.ReadWrite": "Calendar read and write",
  "Files.ReadWrite": "Files read and write",
};

export type ScopeProvider = "google" | "microsoft";

// A scope without a label is shown as it is.
export function scopeSummary(provider: ScopeProvider, scopes: string[] | null | undefined): string {
  if (!scopes || scopes.length === 0) {
    return provider === "google" ? "No Google scopes granted yet." : "No Outlook scopes granted yet.";
  }
  const labels = provider === "google" ? googleScopeLabels : microsoftScopeLabels;
  return scopes.map((scope) => (Object.hasOwn(labels, scope) ? labels[scope] : scope)).join(", ");
}
