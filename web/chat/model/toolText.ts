// How a tool event reads in the activity list.
import type { ActivityKind } from "../../shared/chatTypes";

const searchingTools = new Set(["searchDocuments", "listDirectory", "listTree", "readDocument", "readDocumentByPath"]);
const updatingTools = new Set([
  "createDocument",
  "replaceDocument",
  "editDocument",
  "createDirectory",
  "copyPath",
  "movePath",
  "deletePath",
]);

export function toolLabel(tool: string): string {
  if (tool.includes("GoogleDrive")) return "Google Drive";
  if (tool.includes("GoogleMail")) return "Gmail";
  if (tool.includes("GoogleCalendar")) return "Google Calendar";
  if (tool.includes("GoogleContacts")) return "Google Contacts";
  if (/^(list|search|read|create|send|edit|update|delete|get)Google/.test(tool)) return "Google";
  if (/^(list|read|create|send|update|delete|get)Microsoft/.test(tool)) return "Microsoft";
  if (tool === "searchNotion" || tool === "readNotion" || tool === "appendNotion") return "Notion";
  if (tool === "web_search") return "Searching the web";
  if (searchingTools.has(tool)) return "Searching";
  if (updatingTools.has(tool)) return "Updating files";
  return "Using tool";
}

export type ToolTextInput = {
  tool?: string | null;
  message?: string | null;
  path?: string | null;
  sourcePath?: string | null;
  destinationPath?: string | null;
};

function firstOf(...values: (string | null | undefined)[]): string {
  for (const value of values) {
    const trimmed = value?.trim();
    if (trimmed) return trimmed;
  }
  return "";
}

export function toolActivityText({ tool, message, path, sourcePath, destinationPath }: ToolTextInput): string {
  const text = (message ?? "").trim();
  const name = (tool ?? "").trim();
  if (!name) return text;
  const generic = text === "" || text === name || text === "Korvane";
  if (name === "searchDocuments") {
    if (/^lookup\b/i.test(text)) return text.replace(/^lookup/i, "Searching");
    const searched = /^searched korvane for:\s*(.*)$/is.exec(text);
    if (searched) return searched[1]!.trim() ? `Searching for ${searched[1]!.trim()}` : "Searching";
  }
  if ((name === "listDirectory" || name === "listTree") && generic) {
    const target = firstOf(path, destinationPath, sourcePath);
    return target ? `Searching ${target}` : "Searching files";
  }
  if (name === "createDirectory" && (text === "" || text === name)) {
    const target = firstOf(path, destinationPath);
    return target ? `Created ${target}` : "Created folder";
  }
  if (name === "copyPath" && generic) {
    const target = firstOf(destinationPath, path, sourcePath);
    return target ? `Copied ${target}` : "Copied item";
  }
  if (name === "deletePath" && generic) {
    const target = firstOf(path, sourcePath, destinationPath);
    return target ? `Deleted ${target}` : "Deleted item";
  }
  if (text === name) return toolLabel(name);
  return text;
}

const knownKinds = new Set<ActivityKind>([
  "thinking",
  "warning",
  "reading",
  "tool_call",
  "search",
  "skill",
  "file_change",
  "system",
]);

/** The kind of a live activity event from its `activity` field. */
export function activityKind(activity: string | null | undefined): ActivityKind {
  const value = (activity ?? "").trim().toLowerCase();
  if (knownKinds.has(value as ActivityKind)) return value as ActivityKind;
  if (value === "web_search") return "search";
  if (value === "writing") return "file_change";
  return "activity";
}
