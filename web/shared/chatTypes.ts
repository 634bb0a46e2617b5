// The page's chat records: what the message list draws, built from stored messages and stream events. The
// service's own records are the native record tables' types, in the form either side sends them.
import type * as records from "../client/records";
import type { AsServed, ChatAttachmentRef } from "../client/records";

export type { ChatAttachmentRef };

export type AgentRunEvent = AsServed<records.AgentRunEvent>;

export type StoredChatMessage = AsServed<records.ChatMessage>;

export type ChatConversationSummary = AsServed<records.ChatConversationSummary>;

export type ChatConversation = Omit<AsServed<records.ChatConversation>, "messages"> & { messages: StoredChatMessage[] };

// `events` defaults to [] on the native side; the server may leave it out.
export type AgentRun = Omit<AsServed<records.AgentRun>, "events"> & { events?: AgentRunEvent[] };

export type ChatRole = "user" | "assistant" | "system";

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
