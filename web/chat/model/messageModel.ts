// Stored chat messages turned into the page's messages.
import { errorDetailsText } from "./chatText";
import type {
  AgentRun,
  ChatActivityRecord,
  ChatConversation,
  ChatRole,
  ChatSource,
  ChatUiMessage,
  FileChange,
  FileChangeAction,
  GeneratedDocument,
  ReadActivity,
  SearchScene,
  StoredChatMessage,
} from "../../shared/chatTypes";
import { toolActivityText } from "./toolText";
import {
  asArray,
  asRecord,
  displayFileName,
  firstText,
  lastSegment,
  numberValue,
  optionalText,
  text,
  type Loose,
} from "./values";

// Relative redirect links in web-search citations point at this engine's "/l/" path.
export const webSearchRedirectOrigin = "https://duckduckgo.com";

export function sceneForPrompt(prompt: string): SearchScene {
  if (/capital/i.test(prompt)) return "vardell-equity";
  if (/\b(meeting|notes?|ops)\b/i.test(prompt)) return "portfolio-meeting";
  return "portfolio";
}

export function normalizeLineBreaks(value: string): string {
  // Most texts hold no carriage return, and a long conversation normalizes every message.
  return value.includes("\r") ? value.replace(/\r\n?/g, "\n") : value;
}

function webAddress(value: string): string | null {
  try {
    const url = new URL(value);
    if ((url.protocol === "http:" || url.protocol === "https:") && url.hostname !== "") return url.href;
  } catch {
    // Not an absolute address.
  }
  return null;
}

/** An absolute http(s) address, directly or behind the search engine's redirect link. */
export function unwrapWebAddress(value: unknown): string | null {
  if (typeof value !== "string" || value.trim() === "") return null;
  const trimmed = value.trim();
  const direct = webAddress(trimmed);
  if (direct) {
    const url = new URL(direct);
    if (url.origin !== webSearchRedirectOrigin || !url.pathname.startsWith("/l/")) return direct;
  }
  let relative: URL;
  try {
    relative = new URL(trimmed, webSearchRedirectOrigin);
  } catch {
    return direct;
  }
  if (!relative.pathname.startsWith("/l/")) return direct;
  for (const key of ["uddg", "rut", "url"]) {
    const target = relative.searchParams.get(key);
    const address = target ? webAddress(target) : null;
    if (address) return address;
  }
  return direct;
}

function findWebAddress(value: unknown): string | null {
  if (typeof value === "string") return unwrapWebAddress(value);
  for (const item of Array.isArray(value)
    ? value
    : typeof value === "object" && value !== null
      ? Object.values(value)
      : []) {
    const found = findWebAddress(item);
    if (found) return found;
  }
  return null;
}

const urlKeys = ["url", "href", "link", "uri", "source_url", "sourceUrl"];

export function sourceFromCitation(raw: unknown, position: number): ChatSource {
  const citation = asRecord(raw);
  const document = asRecord(citation.document);
  const locator = asRecord(citation.locator);
  const index = numberValue(citation.index) ?? position + 1;
  let url: string | null = null;
  for (const key of urlKeys) {
    url = unwrapWebAddress(citation[key]);
    if (url) break;
  }
  url ??= findWebAddress(citation);
  const foundPath = firstText(
    document.path,
    citation.path,
    document.absolute_path,
    citation.absolute_path,
    document.id,
    citation.document_id,
  );
  const path = foundPath || url || `citation-${index}`;
  const type = text(citation.type);
  const documentId = firstText(document.id, citation.document_id);
  const quote = firstText(locator.quote, citation.quote);
  const source: ChatSource = {
    id: documentId || url || `${path}-${index}`,
    kind:
      type === "web_search_result" || url
        ? "web_search_result"
        : type === "korvane_document"
          ? "korvane_document"
          : "unknown",
    path,
    title: firstText(document.title, citation.title, document.path, citation.path) || url || `Citation ${index}`,
    content: quote || text(citation.snippet),
    citationIndex: index,
  };
  const absolutePath = firstText(document.absolute_path, citation.absolute_path);
  if (absolutePath) source.absolutePath = absolutePath;
  if (documentId) source.documentId = documentId;
  const lineNumber = numberValue(locator.line_start) ?? numberValue(citation.line_start);
  const lineEnd = numberValue(locator.line_end) ?? numberValue(citation.line_end);
  if (lineNumber !== undefined) source.lineNumber = lineNumber;
  if (lineEnd !== undefined) source.lineEnd = lineEnd;
  if (quote) source.quote = quote;
  if (url) source.url = url;
  return source;
}

export function sourcesFromCitations(citations: unknown): ChatSource[] {
  return asArray(citations).map((citation, position) => sourceFromCitation(citation, position));
}

const fileChangeActions = new Set<FileChangeAction>(["created", "edited", "moved", "deleted"]);

export function fileChangeFrom(record: Loose): FileChange | null {
  const path = firstText(record.path, record.destination_path);
  if (!path) return null;
  const action = text(record.action);
  const change: FileChange = {
    action: fileChangeActions.has(action as FileChangeAction) ? (action as FileChangeAction) : "changed",
    path,
    filename: text(record.filename) || lastSegment(path),
  };
  const displayTitle = firstText(record.title, record.display_title);
  if (displayTitle) change.displayTitle = displayTitle;
  const sourcePath = optionalText(record.source_path);
  const destinationPath = optionalText(record.destination_path);
  const type = firstText(record.kind, record.entity_type);
  const contentType = firstText(record.content_type, record.contentType);
  if (sourcePath) change.sourcePath = sourcePath;
  if (destinationPath) change.destinationPath = destinationPath;
  if (type) change.type = type;
  if (contentType) change.contentType = contentType;
  return change;
}

function ofType(list: Loose[], type: string): Loose[] {
  return list.filter((record) => text(record.type) === type);
}

function fileReadCount(activities: Loose[], summaries: Loose[]): number {
  const reads = ofType(activities, "file_read").length;
  if (reads > 0) return reads;
  const typed = ofType(summaries, "file_read").length;
  if (typed > 0) return typed;
  return summaries.filter((summary) => {
    const tool = text(summary.tool);
    return (
      (tool === "readDocument" || tool === "readDocumentByPath") &&
      text(summary.summary).toLowerCase().startsWith("read ")
    );
  }).length;
}

function readActivities(activities: Loose[], summaries: Loose[]): ReadActivity[] {
  const reads = ofType(activities, "file_read");
  if (reads.length > 0) {
    return reads.map((read) => {
      const entry: ReadActivity = { message: text(read.message) || "Read file." };
      const count = numberValue(read.count);
      const path = text(read.path);
      const filename = displayFileName(text(read.filename), path);
      if (count !== undefined) entry.count = count;
      if (path) entry.path = path;
      if (filename) entry.filename = filename;
      return entry;
    });
  }
  return ofType(summaries, "file_read").map((summary, position) => ({
    message: text(summary.summary) || `read file: ${position + 1}`,
    count: position + 1,
  }));
}

function fileChanges(activities: Loose[], summaries: Loose[]): FileChange[] {
  const fromActivities = ofType(activities, "file_change")
    .map(fileChangeFrom)
    .filter((change): change is FileChange => change !== null);
  if (fromActivities.length > 0) return fromActivities;
  return ofType(summaries, "file_change")
    .map(fileChangeFrom)
    .filter((change): change is FileChange => change !== null);
}

const storedActivityKinds: Record<string, ChatActivityRecord["kind"]> = {
  search: "search",
  skill: "skill",
  tool: "tool_call",
  tool_call: "tool_call",
};

function storedLiveActivities(activities: Loose[]): ChatActivityRecord[] {
  const result: ChatActivityRecord[] = [];
  for (const activity of activities) {
    const kind = storedActivityKinds[text(activity.type) || text(activity.activity)];
    if (!kind) continue;
    const tool = text(activity.tool);
    const message = toolActivityText({
      tool,
      message: text(activity.message),
      path: text(activity.path),
      sourcePath: text(activity.source_path),
      destinationPath: text(activity.destination_path),
    });
    if (!message) continue;
    result.push(tool ? { kind, message, tool } : { kind, message });
  }
  return result;
}

export function generatedDocumentsFrom(list: unknown): GeneratedDocument[] {
  const documents: GeneratedDocument[] = [];
  for (const raw of asArray(list)) {
    const record = asRecord(raw);
    const type = text(record.type);
    if (type === "email_draft") continue;
    const warning = asRecord(record.warning);
    const currentPdf = asRecord(record.currentPdf);
    const document: GeneratedDocument = {
      id: text(record.id),
      type,
      title: text(record.title),
      scopeType: text(record.scopeType),
      scopeId: text(record.scopeId),
      hasCurrentPdf: record.hasCurrentPdf === true,
      warning: text(warning.message) ? { message: text(warning.message) } : null,
      currentPdf: text(currentPdf.downloadUrl)
        ? { downloadUrl: text(currentPdf.downloadUrl), filename: text(currentPdf.filename) || undefined }
        : null,
    };
    const pages = numberValue(record.estimatedPages);
    if (pages !== undefined) document.estimatedPages = pages;
    if (typeof record.previewHtml === "string") document.previewHtml = record.previewHtml;
    documents.push(document);
  }
  return documents;
}

function storedRole(role: string): ChatRole | null {
  return role === "user" || role === "assistant" || role === "system" ? role : null;
}

function hasItems(value: unknown): value is unknown[] {
  return Array.isArray(value) && value.length > 0;
}

export function normalizeChatMessage(message: StoredChatMessage, scene: SearchScene): ChatUiMessage | null {
  const role = storedRole(message.role);
  if (!role) return null;
  const content = typeof message.content === "string" ? message.content : "";
  if (role === "user" && content.trim() === "") return null;
  const incomplete = message.completion_status === "incomplete";
  const hasError = message.error_details !== undefined && message.error_details !== null;
  const normalized = normalizeLineBreaks(content);
  const ui: ChatUiMessage = {
    id: message.id,
    role,
    text: incomplete ? normalized.replace(/^\s+/, "") : hasError ? errorDetailsText(message.error_details) : normalized,
    scene,
  };
  if (incomplete) ui.statusNote = "Incomplete response recovered";
  // Most stored messages carry none of these lists: a long conversation skips their passes, and makes no empty
  // lists for them that it would then collect.
  if (hasItems(message.attachments)) {
    const attachments = message.attachments.filter((ref) => asRecord(ref).status === "ready");
    if (attachments.length > 0) ui.attachments = attachments as ChatUiMessage["attachments"];
  }
  if (hasItems(message.citations)) {
    const sources = sourcesFromCitations(message.citations);
    if (sources.length > 0) ui.sources = sources;
  }
  if (hasItems(message.activities) || hasItems(message.tool_call_summaries)) {
    const activities = asArray(message.activities).map(asRecord);
    const summaries = asArray(message.tool_call_summaries).map(asRecord);
    const readCount = fileReadCount(activities, summaries);
    if (readCount > 0) ui.fileReadCount = readCount;
    const reads = readActivities(activities, summaries);
    if (reads.length > 0) ui.readActivities = reads;
    const changes = fileChanges(activities, summaries);
    if (changes.length > 0) ui.fileChanges = changes;
    const live = storedLiveActivities(activities);
    if (live.length > 0) ui.liveActivities = live;
  }
  if (hasItems(message.generated_documents)) {
    const documents = generatedDocumentsFrom(message.generated_documents);
    if (documents.length > 0) ui.generatedDocuments = documents;
  }
  if (message.feedback === "up" || message.feedback === "down" || message.feedback === null)
    ui.feedback = message.feedback;
  return ui;
}

export function conversationScene(conversation: Pick<ChatConversation, "messages" | "title">): SearchScene {
  const firstUser = conversation.messages.find((message) => message.role === "user" && text(message.content));
  return sceneForPrompt(firstUser ? firstUser.content : (conversation.title ?? ""));
}

export function normalizeConversationMessages(conversation: ChatConversation): ChatUiMessage[] {
  const scene = conversationScene(conversation);
  const messages: ChatUiMessage[] = [];
  for (const stored of conversation.messages ?? []) {
    const message = normalizeChatMessage(stored, scene);
    if (message) messages.push(message);
  }
  return messages;
}

export function agentRunMessage(run: AgentRun, scene: SearchScene): ChatUiMessage {
  const details = run.error_details;
  const summary = text(run.output_summary);
  const fallback = run.status === "failed" ? "Deep Research failed." : `Deep Research run ${run.status}.`;
  return {
    id: run.id,
    role: "assistant",
    agentEvents: run.events ?? [],
    text: details !== undefined && details !== null ? errorDetailsText(details) : summary || fallback,
    scene,
    generatedDocuments: generatedDocumentsFrom(run.generated_documents),
  };
}
