// The records the native side writes to the page (and the records the page hands it whole), with
// the keys and types of the native record tables. In the browser the server's JSON comes as it is,
// which for every record here has the same keys but may leave unset optional fields out (`AsServed`).

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

type NullableKey<T> = { [K in keyof T]-?: null extends T[K] ? K : never }[keyof T];

// A record as a screen reads it from either side. The native side writes every optional field (null
// when unset), but outside the desktop the server's body comes unfiltered and leaves unset fields out.
export type AsServed<T> = {
  [K in Exclude<keyof T, NullableKey<T>>]: T[K];
} & { [K in NullableKey<T>]?: T[K] };

export type AuthTokens = {
  access_token: string;
  refresh_token: string;
  expires_in: number;
  token_type: string;
};

export type CurrentUser = {
  id: string;
  email: string;
  full_name: string | null;
  role: string;
  is_active: boolean;
  created_at: string;
};

export type AuthResponse = {
  tokens: AuthTokens;
  user: CurrentUser;
};

export type AuthConfigResponse = {
  registrationEnabled: boolean;
  allowedRegistrationDomains: string[];
  knowledgeEventsEnabled: boolean;
};

export type HealthStatus = {
  ok: boolean;
  status: string;
  baseUrl: string;
  root: string;
};

export type AdminUser = {
  id: string;
  email: string;
  full_name: string | null;
  role: string;
  is_active: boolean;
  joined_at: string;
  last_active_at: string | null;
  invited_by: string | null;
  can_manage: boolean;
};

export type AdminInvite = {
  id: string;
  invite_key: string;
  invited_email: string;
  created_by: string;
  created_at: string;
  expires_at: string;
  revoked_at: string | null;
  used_at: string | null;
  used_by: string | null;
  status: string;
};

export type WorkspaceEmailSetup = {
  configured: boolean;
  provider: string | null;
  sender_name: string | null;
  from_address: string | null;
  status: string | null;
  last_validated_at: string | null;
  last_validation_error: string | null;
  has_api_key: boolean;
  updated_at: string | null;
};

type KorvaneDocument = {
  document_id: string;
  path: string;
  filename: string;
  content_type: string;
  size_bytes: number;
  status: string;
};

type FileAsset = {
  file_id: string;
  pointer_id: string;
  path: string;
  filename: string;
  content_type: string;
  size_bytes: number;
  status: string;
};

export type ChatProject = {
  id: string;
  user_id: string;
  name: string;
  created_at: string;
  updated_at: string;
};

export type ChatConversationSummary = {
  id: string;
  project_id: string | null;
  title: string;
  created_at: string;
  updated_at: string;
};

export type ChatConversationList = {
  conversations: ChatConversationSummary[];
};

export type ChatMessage = {
  id: string;
  conversation_id: string;
  role: string;
  content: string;
  attachments: ChatAttachmentRef[] | null;
  activities: JsonValue[] | null;
  citations: JsonValue[] | null;
  tool_call_summaries: JsonValue[] | null;
  error_details: string | null;
  completion_status: string | null;
  recovery_details: JsonValue | null;
  generated_documents: JsonValue[] | null;
  feedback: string | null;
};

export type ChatConversation = {
  id: string;
  project_id: string | null;
  title: string;
  created_at: string;
  updated_at: string;
  messages: ChatMessage[];
};

export type ChatPartialRecoveryResponse = {
  status: string;
  retry_after_seconds: number;
  recover_after_seconds: number;
  server_recovery_active: boolean;
  conversation_id: string | null;
  turn_id: string | null;
  assistant_message_id: string | null;
  recovered_characters: number | null;
};

// Request records the page builds: optional keys may be left out.
export type ChatPartialRecoveryRequest = {
  idempotency_key: string;
  reason: string;
  observed_answer_text: string;
  observed_conversation_seq?: number | null;
  observed_turn_seq?: number | null;
  observed_generation: number;
  last_reset_event_id?: string | null;
  last_client_event_id?: string | null;
};

export type AgentRunEvent = {
  id: string;
  run_id: string;
  event_type: string;
  message: string;
  event_metadata: JsonValue | null;
  created_at: string;
};

export type AgentRun = {
  id: string;
  status: string;
  output_summary: string | null;
  error_details: string | null;
  generated_documents: JsonValue[] | null;
  events: AgentRunEvent[];
};

export type FileDropFile = {
  id: string | null;
  filename: string | null;
  original_filename: string | null;
  name: string | null;
  status: string;
  path: string | null;
  raw_path: string | null;
  error: string | null;
  error_message: string | null;
  error_code: string | null;
  size_bytes: number | null;
  content_type: string | null;
};

export type FileDropBatch = {
  batch_id: string;
  status: string;
  scope: string;
  destination_path: string;
  files: FileDropFile[];
  created_at: string;
  updated_at: string;
};

export type NotionConnectionStatus = {
  configured: boolean;
  id: string | null;
  credential_scope: string | null;
  label: string | null;
  status: string | null;
  last_validated_at: string | null;
  last_validation_error: string | null;
  created_at: string | null;
  updated_at: string | null;
};

export type SlackConnectionStatus = {
  configured: boolean;
  id: string | null;
  label: string | null;
  status: string | null;
  team_id: string | null;
  team_name: string | null;
  bot_user_id: string | null;
  last_validated_at: string | null;
  last_validation_error: string | null;
  created_at: string | null;
  updated_at: string | null;
};

export type IntegrationSettingsStatus = {
  google: GoogleIntegrationStatus;
  microsoft: MicrosoftIntegrationStatus;
  notion: NotionConnectionStatus;
  slack: SlackConnectionStatus;
};

export type KnowledgeFolderMember = {
  userId: string;
  email: string | null;
  role: string;
};

export type KnowledgeFolder = {
  id: string;
  name: string;
  code: string;
  path: string;
  role: string;
  status: string;
  korvaneProjectId: string | null;
  korvaneStoragePrefix: string;
  trashedAt: string | null;
  purgeAfter: string | null;
  members: KnowledgeFolderMember[];
};

export type KnowledgeFoldersResponse = {
  folders: KnowledgeFolder[];
};

export type KnowledgeTreeEntry = {
  name: string;
  path: string;
  type: string;
  size_bytes: number | null;
  updated_at: string | null;
  content_type: string | null;
};

export type KnowledgeTree = {
  root: string;
  entries: KnowledgeTreeEntry[];
};

export type Document = {
  id: string;
  path: string;
  title: string;
  content: string;
  revision: string;
  createdAt: string | null;
  updatedAt: string | null;
  metadata: JsonValue | null;
};

export type KnowledgeDocumentUpdateResult = {
  id: string;
  path: string;
  revision: string;
  content_sha256: string;
  source: string;
  metadata: JsonValue | null;
};

export type KnowledgeDocumentToggleLiveSyncResult = {
  id: string;
  path: string;
  revision: string;
  live_sync: boolean;
};

export type KnowledgeDocumentBrainHandoffResult = {
  conversation_id: string;
};

export type KnowledgeFolderMemberInput = {
  userId?: string | null;
  email?: string | null;
  role: string;
};

export type McpConnection = {
  id: string;
  app_key: string | null;
  label: string;
  transport: string;
  url: string | null;
  command: string | null;
  args: string[] | null;
  cwd: string | null;
  bearer_token_env_var: string | null;
  header_env: Record<string, string> | null;
  env_passthrough: string[] | null;
  enabled: boolean;
  has_headers: boolean;
  has_env: boolean;
  header_keys: string[] | null;
  env_keys: string[] | null;
  auth_required: boolean;
  last_error: string | null;
  created_at: string;
  updated_at: string;
};

export type ManagedMcpApp = {
  app_key: string;
  label: string;
  transport: string;
  url: string;
  connection: McpConnection | null;
};

export type McpConnectionRequest = {
  label: string;
  transport: string;
  url?: string | null;
  command?: string | null;
  args?: string[] | null;
  cwd?: string | null;
  bearer_token_env_var?: string | null;
  headers?: Record<string, string> | null;
  header_env?: Record<string, string> | null;
  env?: Record<string, string> | null;
  env_passthrough?: string[] | null;
  enabled: boolean;
};

export type McpConnectionUpdateRequest = {
  label?: string | null;
  transport?: string | null;
  url?: string | null;
  command?: string | null;
  args?: string[] | null;
  cwd?: string | null;
  bearer_token_env_var?: string | null;
  headers?: Record<string, string> | null;
  header_env?: Record<string, string> | null;
  env?: Record<string, string> | null;
  env_passthrough?: string[] | null;
  enabled?: boolean | null;
};

export type PinnedApplicationDto = {
  id: string;
  document_id: string | null;
  path: string;
  title: string;
  icon: string;
  position: number;
  created_at: string;
  updated_at: string;
};

export type PrintDocumentRequest = {
  html: string;
  title: string;
  // Absent means false.
  selfPrint?: boolean;
  paperWidthPx?: number | null;
  paperHeightPx?: number | null;
};

export type SaveTextFileRequest = {
  contents: string;
  extension: string;
  filename: string;
};

// A chat attachment reference: `kind` first, then the fields of its variant.
export type ChatAttachmentRef = ({ kind: "korvane_document" } & KorvaneDocument) | ({ kind: "file_asset" } & FileAsset);

// A file for upload, and a dropped file read from disk: `bytes` holds one number 0 to 255 per byte.
// The page hands a file's contents over as a Uint8Array or as the file itself (a Blob): the desktop
// bridge sends either as the same list without building an array of numbers (a Blob read a piece at a
// time as it is sent), and the web fallback uploads it as it is.
export type UploadFile = {
  name: string;
  contentType: string;
  bytes: number[] | Uint8Array | Blob;
};

export type ChatAttachmentUploadFile = UploadFile;
export type FileDropUploadFile = UploadFile;
export type DroppedFilePayload = UploadFile;

export type OAuthIntegrationStatus = {
  connected: boolean;
  provider: string;
  email: string | null;
  scopes: string[];
  has_refresh_token: boolean;
  connected_at: string | null;
  updated_at: string | null;
};

export type GoogleIntegrationStatus = OAuthIntegrationStatus;
export type MicrosoftIntegrationStatus = OAuthIntegrationStatus;

export type ModelId = "parakeet-tdt-0.6b-v2" | "parakeet-tdt-0.6b-v3";

export type InputDevice = {
  id: string;
  label: string;
  isDefault: boolean;
};

export type ModelStatusView = {
  id: string;
  label: string;
  sublabel: string;
  state: "ready" | "not-downloaded";
  progress: number | null;
  totalBytes: number;
};

// The shell's own answers: the window's inner size in physical pixels, and the newer version its update check
// offers (its package stays on the native side).
export type PhysicalSize = { width: number; height: number };

export type AvailableUpdate = { version: string; currentVersion: string; notes: string | null; date: string | null };
