// The page's chat records: what the message list draws, built from stored messages and stream events.

export type ChatRole = "user" | "assistant" | "system";

export type ChatAttachmentRef = {
  kind: "korvane_document" | "file_asset" | string;
  document_id?: string;
  file_id?: string;
  pointer_id?: string;
  path?: string;
  filename?: string;
  content_type?: string;
  size_bytes?: number;
  status?: string;
};

export type ActivityKind =
  "thinking" | "warning" | "reading" | "tool_call" | "search" | "skill" | "file_change" | "system" | "activity";

export type ChatActivityRecord = {
  kind: ActivityKind;
  message: string;
  tool?: string;
  action?: string;
  createdAtMs?: number;
};

export type ReadActivity = { message: string; count?: number; path?: string; filename?: string };

export type FileChangeAction = "created" | "edited" | "moved" | "deleted" | "changed";

export type FileChange = {
  action: FileChangeAction;
  path: string;
  filename: string;
  displayTitle?: string;
  sourcePath?: string;
  destinationPath?: string;
  type?: string;
  contentType?: string;
};

export type ChatSource = {
  id: string;
  kind: "web_search_result" | "korvane_document" | "unknown";
  path: string;
  absolutePath?: string;
  title: string;
  content: string;
  citationIndex: number;
  documentId?: string;
  lineNumber?: number;
  lineEnd?: number;
  quote?: string;
  url?: string;
};

export type GeneratedDocument = {
  id: string;
  type: string;
  title: string;
  scopeType: string;
  scopeId: string;
  estimatedPages?: number;
  hasCurrentPdf?: boolean;
  warning?: { message: string } | null;
  previewHtml?: string;
  currentPdf?: { downloadUrl?: string; filename?: string } | null;
};

export type AgentRunEvent = {
  id?: string;
  run_id?: string;
  event_type: string;
  message: string;
  event_metadata?: unknown;
  created_at: string;
};

export type SearchScene = "vardell-equity" | "portfolio-meeting" | "portfolio";

export type FeedbackRating = "up" | "down" | null;

export type ChatUiMessage = {
  id: string;
  role: ChatRole;
  text: string;
  state?: "searching" | "working";
  statusNote?: string;
  attachments?: ChatAttachmentRef[];
  scene?: SearchScene;
  sources?: ChatSource[];
  fileReadCount?: number;
  readActivities?: ReadActivity[];
  fileChanges?: FileChange[];
  liveActivity?: ChatActivityRecord;
  liveActivities?: ChatActivityRecord[];
  generatedDocuments?: GeneratedDocument[];
  feedback?: FeedbackRating;
  agentEvents?: AgentRunEvent[];
  // The key of its element when that is not its id: a turn's stored messages keep the elements of the pending
  // ones they replace.
  renderKey?: string;
};

// A stored message as the server sends it; the extras are loosely typed.
export type StoredChatMessage = {
  id: string;
  conversation_id?: string;
  role: string;
  content: string;
  attachments?: ChatAttachmentRef[] | null;
  activities?: unknown[] | null;
  citations?: unknown[] | null;
  tool_call_summaries?: unknown[] | null;
  error_details?: unknown;
  completion_status?: string | null;
  recovery_details?: unknown;
  generated_documents?: unknown[] | null;
  feedback?: unknown;
  created_at?: string;
};

export type ChatConversationSummary = {
  id: string;
  project_id?: string | null;
  title: string;
  created_at?: string;
  updated_at?: string;
};

export type ChatConversation = ChatConversationSummary & { messages: StoredChatMessage[] };

export type AgentRun = {
  id: string;
  status: string;
  output_summary?: string | null;
  error_details?: unknown;
  generated_documents?: unknown[] | null;
  events?: AgentRunEvent[];
};

// An activity event of the chat stream, each field of its type or null.
export type StreamActivity = {
  message: string | null;
  activity: string | null;
  count: number | null;
  path: string | null;
  filename: string | null;
  title: string | null;
  display_title: string | null;
  action: string | null;
  tool: string | null;
  source_path: string | null;
  destination_path: string | null;
};

export type ChatMode = "chat" | "deep-research";
export type ChatScrollBehavior = "stream-in-view" | "snap-to-top";

export type DraftUpdate = string | ((previous: string) => string);

export type SubmitChatInput = { prompt: string; attachments: ChatAttachmentRef[] };
