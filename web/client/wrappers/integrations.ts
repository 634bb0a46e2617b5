// Typed wrappers of the integration commands: Google, Outlook, Slack, managed apps and MCP servers.
import { invokeCommand } from "../invoke";
import type { McpConnectionRequest, McpConnectionUpdateRequest } from "../records";

export function googleIntegrationStatus(accessToken: string) {
  return invokeCommand("korvane_google_integration_status", { accessToken });
}

export function integrationSettingsStatus(accessToken: string) {
  return invokeCommand("korvane_integration_settings_status", { accessToken });
}

export function googleIntegrationDisconnect(accessToken: string) {
  return invokeCommand("korvane_google_integration_disconnect", { accessToken });
}

export function microsoftIntegrationDisconnect(accessToken: string) {
  return invokeCommand("korvane_microsoft_integration_disconnect", { accessToken });
}

export function slackConfigureBotToken(accessToken: string, label: string, botToken: string) {
  return invokeCommand("korvane_slack_configure_bot_token", { accessToken, label, botToken });
}

export function mcpConnectionList(accessToken: string) {
  return invokeCommand("korvane_mcp_connection_list", { accessToken });
}

export function managedMcpAppList(accessToken: string) {
  return invokeCommand("korvane_managed_mcp_app_list", { accessToken });
}

export function managedMcpAppConnect(accessToken: string, appKey: string) {
  return invokeCommand("korvane_managed_mcp_app_connect", { accessToken, appKey });
}

export function managedGithubMcpToken(accessToken: string, token: string) {
  return invokeCommand("korvane_managed_github_mcp_token", { accessToken, token });
}

export function managedMcpAppDisconnect(accessToken: string, appKey: string) {
  return invokeCommand("korvane_managed_mcp_app_disconnect", { accessToken, appKey });
}

export function mcpConnectionCreate(accessToken: string, payload: McpConnectionRequest) {
  return invokeCommand("korvane_mcp_connection_create", { accessToken, payload });
}

export function mcpConnectionUpdate(accessToken: string, connectionId: string, payload: McpConnectionUpdateRequest) {
  return invokeCommand("korvane_mcp_connection_update", { accessToken, connectionId, payload });
}

export function mcpConnectionDelete(accessToken: string, connectionId: string) {
  return invokeCommand("korvane_mcp_connection_delete", { accessToken, connectionId });
}

// Throws at the call in the browser, where there is no desktop sign-in.
export function mcpDesktopConnect(accessToken: string, connectionId: string) {
  return invokeCommand("korvane_mcp_desktop_connect", { accessToken, connectionId });
}

export function googleIntegrationDesktopConnect(accessToken: string) {
  return invokeCommand("korvane_google_integration_desktop_connect", { accessToken });
}

export function microsoftIntegrationDesktopConnect(accessToken: string) {
  return invokeCommand("korvane_microsoft_integration_desktop_connect", { accessToken });
}
