// The service records the settings and admin screens read: the native record tables' types, in the
// form either side sends them.
import type * as records from "../client/records";
import type { AsServed, OAuthIntegrationStatus } from "../client/records";

export type McpConnection = AsServed<records.McpConnection>;

// The add and edit requests the form builds, as the native side reads them.
export type McpConnectionRequest = records.McpConnectionRequest;

export type McpConnectionUpdateRequest = records.McpConnectionUpdateRequest;

export type ManagedMcpApp = Omit<records.ManagedMcpApp, "connection"> & { connection: McpConnection | null };

export type ProviderIntegrationStatus = OAuthIntegrationStatus;

export type SlackConnectionStatus = AsServed<records.SlackConnectionStatus>;

export type AdminRole = "member" | "admin" | "super_admin";

export type AdminUser = AsServed<records.AdminUser>;

export type AdminInvite = AsServed<records.AdminInvite>;

export type WorkspaceEmailSetup = AsServed<records.WorkspaceEmailSetup>;

export type Notice = { kind: "success" | "error"; message: string } | null;

// The error text wins over the success text.
export function noticeOf(error: string, success: string): Notice {
  if (error) return { kind: "error", message: error };
  if (success) return { kind: "success", message: success };
  return null;
}
