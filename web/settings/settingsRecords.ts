// The service records the settings and admin screens read, as the native side and the server send them.

export type McpConnection = {
  id: string;
  app_key?: string | null;
  label: string;
  transport: string;
  url?: string | null;
  command?: string | null;
  args?: string[] | null;
  cwd?: string | null;
  bearer_token_env_var?: string | null;
  header_env?: Record<string, string> | null;
  env_passthrough?: string[] | null;
  enabled: boolean;
  has_headers: boolean;
  has_env: boolean;
  header_keys?: string[] | null;
  env_keys?: string[] | null;
  auth_required: boolean;
  last_error?: string | null;
  created_at?: string;
  updated_at?: string;
};

export type ManagedMcpApp = {
  app_key: string;
  label: string;
  transport: string;
  url: string;
  connection: McpConnection | null;
};

export type ProviderIntegrationStatus = {
  connected: boolean;
  provider: string;
  email: string | null;
  scopes: string[];
  has_refresh_token: boolean;
  connected_at: string | null;
  updated_at: string | null;
};

export type SlackConnectionStatus = {
  configured: boolean;
  id?: string | null;
  label?: string | null;
  status?: string | null;
  team_id?: string | null;
  team_name?: string | null;
  bot_user_id?: string | null;
  last_validated_at?: string | null;
  last_validation_error?: string | null;
};

export type IntegrationSettingsStatus = {
  google: ProviderIntegrationStatus;
  microsoft: ProviderIntegrationStatus;
  notion?: unknown;
  slack: SlackConnectionStatus;
};

export type AdminRole = "member" | "admin" | "super_admin";

export type AdminUser = {
  id: string;
  email: string;
  full_name?: string | null;
  role: string;
  is_active: boolean;
  joined_at: string;
  last_active_at?: string | null;
  invited_by?: string | null;
  can_manage: boolean;
};

export type AdminInvite = {
  id: string;
  invite_key: string;
  invited_email: string;
  created_by: string;
  created_at: string;
  expires_at: string;
  revoked_at?: string | null;
  used_at?: string | null;
  used_by?: string | null;
  status: string;
};

export type WorkspaceEmailSetup = {
  provider?: string | null;
  sender_name?: string | null;
  from_address?: string | null;
  has_api_key?: boolean;
  configured?: boolean;
  status?: string | null;
  last_validated_at?: string | null;
  last_validation_error?: string | null;
};

export type Notice = { kind: "success" | "error"; message: string } | null;

// The error text wins over the success text.
export function noticeOf(error: string, success: string): Notice {
  if (error) return { kind: "error", message: error };
  if (success) return { kind: "success", message: success };
  return null;
}
