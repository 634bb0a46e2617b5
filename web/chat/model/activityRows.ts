// Activity records folded into the few labelled rows the chat draws.
import type { ChatActivityRecord, ChatUiMessage } from "../../shared/chatTypes";

export type LineIconKey = "deleted" | "search" | "folder" | "globe" | "read" | "skill" | "write" | "zap";
export type ProviderIconKey = "google" | "microsoft" | "notion" | "outlook" | "korvane" | "slack";
export type ActivityIconKey = LineIconKey | ProviderIconKey;

export type ActivityRow = {
  label: string;
  iconKey: ActivityIconKey;
  prefix?: string;
  emphasis?: boolean;
  tone?: "deleted";
};

export type ProviderActivityMatcher = {
  id: string;
  iconKey: ProviderIconKey;
  provider: string;
  exact?: string[];
  prefixes?: string[];
  substrings?: string[];
};

export const providerActivityMatchers: ProviderActivityMatcher[] = [
  { id: "google-drive", iconKey: "google", provider: "Google Drive", substrings: ["googledrive"] },
  { id: "google-calendar", iconKey: "google", provider: "Google Calendar", substrings: ["googlecalendar"] },
  { id: "google-contacts", iconKey: "google", provider: "Google Contacts", substrings: ["googlecontacts"] },
  {
    id: "gmail",
    iconKey: "google",
    provider: "Gmail",
    prefixes: [
      "listGoogle",
      "searchGoogle",
      "readGoogle",
      "createGoogle",
      "sendGoogle",
      "editGoogle",
      "updateGoogle",
      "deleteGoogle",
      "getGoogle",
    ],
    substrings: ["gmail"],
  },
  {
    id: "microsoft-sharepoint-onedrive",
    iconKey: "microsoft",
    provider: "Microsoft",
    substrings: ["sharepoint", "onedrive"],
  },
  {
    id: "outlook",
    iconKey: "outlook",
    provider: "Outlook",
    prefixes: [
      "listMicrosoft",
      "readMicrosoft",
      "createMicrosoft",
      "sendMicrosoft",
      "updateMicrosoft",
      "deleteMicrosoft",
      "getMicrosoft",
    ],
    substrings: ["outlook"],
  },
  { id: "notion", iconKey: "notion", provider: "Notion", substrings: ["notion"] },
  { id: "slack", iconKey: "slack", provider: "Slack", substrings: ["slack"] },
];

export const providerLabelTemplates = ["Fetching from {provider}", "Pulling from {provider}"];

export function matchProvider(tool: string): ProviderActivityMatcher | null {
  if (!tool) return null;
  const lower = tool.toLowerCase();
  return (
    providerActivityMatchers.find(
      (matcher) =>
        matcher.exact?.includes(tool) ||
        matcher.prefixes?.some((prefix) => tool.startsWith(prefix)) ||
        matcher.substrings?.some((part) => lower.includes(part)),
    ) ?? null
  );
}

const hiddenTools = new Set(["createDirectory"]);
const readTools = new Set(["readDocument", "readDocumentByPath"]);
const writeTools = new Set(["copyPath", "createDocument", "editDocument", "movePath", "replaceDocument"]);
const folderTools = new Set(["listDirectory", "listTree", "korvane_knowledge_tree"]);

const searchPrefix = /^search(?:ed|ing)(?:\s+(?:the\s+)?(?:live\s+)?web)?(?:\s+for)?\s*:?\s*/i;

export function stripSearchPrefix(message: string): string {
  return message.trim().replace(searchPrefix, "").trim();
}

function withoutPrefix(message: string, pattern: RegExp): string {
  const rest = message.trim().replace(pattern, "").trim();
  return rest || message.trim();
}

export function activityDisplayText(activity: ChatActivityRecord): string {
  const message = activity.message;
  switch (activity.kind) {
    case "reading":
      return withoutPrefix(message, /^read\s+/i);
    case "file_change":
      return withoutPrefix(message, /^(?:edit|edited|changed|created|wrote|updated|moved|deleted)\s/i);
    case "search":
      return stripSearchPrefix(message) || message.trim();
    case "tool_call":
      return message.trim();
    case "skill":
      return withoutPrefix(message, /^skill:/i);
    default:
      return message;
  }
}

const visibleKinds = new Set(["warning", "reading", "search", "skill", "file_change", "tool_call"]);

export function visibleActivities(activities: ChatActivityRecord[]): ChatActivityRecord[] {
  return activities.filter((activity) => activity.message.trim() !== "" && visibleKinds.has(activity.kind));
}

/** The 32-bit signed h·31 + code hash, made non-negative. */
export function stableHash(value: string): number {
  let hash = 0;
  for (let index = 0; index < value.length; index += 1) hash = (Math.imul(hash, 31) + value.charCodeAt(index)) | 0;
  return Math.abs(hash);
}

function hasSegment(name: string, words: string[]): boolean {
  const segments = name.split("_");
  return words.some((word) => name.startsWith(word) || segments.includes(word));
}

export function isMailTool(tool: string): boolean {
  const lower = tool.toLowerCase();
  return (
    tool.includes("GoogleMail") ||
    tool.includes("GoogleContacts") ||
    lower.includes("gmail") ||
    lower.includes("googlecontacts") ||
    lower.includes("google_contacts")
  );
}

export function mailRowLabel(tool: string, message: string): string {
  const lower = tool.toLowerCase();
  if (lower.includes("googlecontacts") || lower.includes("google_contacts")) return "Fetching Contact";
  if (
    lower.startsWith("search") ||
    lower.startsWith("list") ||
    lower.split("_").includes("search") ||
    /^search(ed|ing)?\b/i.test(message.trim())
  ) {
    return "Searching";
  }
  if (hasSegment(lower, ["create", "edit", "update"])) return "Drafting";
  if (hasSegment(lower, ["send"])) return "Sending";
  if (hasSegment(lower, ["read", "get", "fetch"])) return "Fetching Message";
  return "Fetching";
}

function searchIcon(tool: string): LineIconKey {
  if (folderTools.has(tool)) return "folder";
  if (tool === "web_search") return "globe";
  return "search";
}

const genericFileTexts = new Set(["file", "document", "a file", "a document"]);

function fileChangeVerb(activity: ChatActivityRecord): string {
  const action = activity.action ?? "";
  const message = activity.message.trim().toLowerCase();
  if (action === "deleted" || message.startsWith("deleted ")) return "Deleted";
  if (action === "moved" || message.startsWith("moved ")) return "Moved";
  if (message.startsWith("wrote ")) return "Wrote";
  if (action === "created" || message.startsWith("created ")) return "Created";
  if (action === "edited" || message.startsWith("edit ") || message.startsWith("edited ")) return "Edit";
  return "Write";
}

type Group = { iconKey: ActivityIconKey; prefix?: string; tone?: "deleted"; emphasis?: boolean; items: string[] };
type Item = {
  iconKey: ActivityIconKey;
  label: string;
  dedupeKey?: string;
  prefix?: string;
  tone?: "deleted";
  emphasis?: boolean;
};

export function buildActivityRows(activities: ChatActivityRecord[]): ActivityRow[] {
  const rows: ActivityRow[] = [];
  const seen = new Set<string>();
  let open: Group | null = null;
  const close = () => {
    if (!open) return;
    const row: ActivityRow = { label: open.items.join(", "), iconKey: open.iconKey };
    if (open.prefix) row.prefix = open.prefix;
    if (open.emphasis) row.emphasis = true;
    if (open.tone) row.tone = open.tone;
    rows.push(row);
    open = null;
  };
  const add = (item: Item) => {
    const label = item.label.trim();
    if (!label) return;
    const dedupe = item.dedupeKey ?? label.replace(/\s+/g, " ").toLowerCase();
    const key = [item.iconKey, item.prefix ?? "", item.tone ?? "", item.emphasis ? "emphasis" : "", dedupe].join(":");
    if (seen.has(key)) return;
    seen.add(key);
    const current = open as Group | null;
    if (
      !current ||
      current.iconKey !== item.iconKey ||
      current.prefix !== item.prefix ||
      current.tone !== item.tone ||
      Boolean(current.emphasis) !== Boolean(item.emphasis)
    ) {
      close();
      open = { iconKey: item.iconKey, prefix: item.prefix, tone: item.tone, emphasis: item.emphasis, items: [] };
    }
    open!.items.push(label);
  };
  const addMailRow = (tool: string, message: string) => {
    const label = mailRowLabel(tool, message);
    add({ iconKey: "google", label, prefix: "Gmail", emphasis: true, dedupeKey: `gmail:${label}` });
  };

  const specificChange = activities.some(
    (activity) => activity.kind === "file_change" && !genericFileTexts.has(activityDisplayText(activity).toLowerCase()),
  );
  for (const activity of activities) {
    const tool = activity.tool ?? "";
    if (hiddenTools.has(tool)) continue;
    const display = activityDisplayText(activity);
    switch (activity.kind) {
      case "warning":
        add({ iconKey: "korvane", label: display });
        break;
      case "reading":
        add({ iconKey: "read", label: display, prefix: "Read" });
        break;
      case "skill":
        add({ iconKey: "skill", label: display, prefix: "Skill" });
        break;
      case "file_change": {
        if (specificChange && genericFileTexts.has(display.toLowerCase())) break;
        const verb = fileChangeVerb(activity);
        const deleted = verb === "Deleted";
        add({
          iconKey: deleted ? "deleted" : "write",
          label: display,
          dedupeKey: `${verb.toLowerCase()}:${display}`,
          prefix: verb,
          tone: deleted ? "deleted" : undefined,
        });
        break;
      }
      case "search":
        if (isMailTool(tool)) addMailRow(tool, activity.message);
        else add({ iconKey: searchIcon(tool), label: display, prefix: "Searching" });
        break;
      case "tool_call": {
        const searched = stripSearchPrefix(activity.message);
        const searchTool = tool === "" || tool === "searchDocuments" || folderTools.has(tool) || tool === "web_search";
        if (searchTool && searched) {
          add({ iconKey: searchIcon(tool), label: searched, prefix: "Searching" });
          break;
        }
        const message = activity.message.trim();
        if (tool === "deletePath" || message.toLowerCase().startsWith("deleted ")) {
          const target = message.replace(/^deleted\s+/i, "").trim();
          add({
            iconKey: "deleted",
            label: target,
            dedupeKey: `deleted:${target}`,
            prefix: "Deleted",
            tone: "deleted",
          });
          break;
        }
        if (isMailTool(tool)) {
          addMailRow(tool, activity.message);
          break;
        }
        const provider = matchProvider(tool);
        if (provider) {
          const template =
            providerLabelTemplates[stableHash(`${tool || message}:${message}`) % providerLabelTemplates.length]!;
          add({
            iconKey: provider.iconKey,
            label: template.replace("{provider}", provider.provider),
            emphasis: true,
            dedupeKey: `external:${provider.id}`,
          });
          break;
        }
        add({ iconKey: readTools.has(tool) ? "read" : writeTools.has(tool) ? "write" : "zap", label: display });
        break;
      }
      default:
        close();
    }
  }
  close();
  return rows;
}

/** The activities a message draws: its list, else its live activity, else its status note. */
export function displayActivities(message: ChatUiMessage): ChatActivityRecord[] {
  if (message.liveActivities && message.liveActivities.length > 0) return message.liveActivities;
  if (message.liveActivity) return [message.liveActivity];
  if (message.statusNote) return [{ kind: "activity", message: message.statusNote }];
  return [];
}

export function workingLabel(activities: ChatActivityRecord[]): string {
  const visible = visibleActivities(activities);
  const last = visible[visible.length - 1];
  if (!last) return "Searching in Korvane";
  switch (last.kind) {
    case "warning":
      return last.message.trim() || "Searching in Korvane";
    case "reading":
      return "Reading";
    case "search":
      return "Searching";
    case "file_change":
      return last.action === "deleted" ? "Deleting file" : "Writing file";
    default:
      return last.message.trim() || "Using tool";
  }
}

const retryPattern = /^([\s\S]*Retrying in )(\d+(?:\.\d+)?)( seconds?)(\.\.\. attempt \d+\/\d+\.)$/;

export function hasRetryCountdown(activity: ChatActivityRecord): boolean {
  return (
    activity.kind === "warning" && activity.createdAtMs !== undefined && retryPattern.test(activity.message.trim())
  );
}

/** A retry warning with its seconds counted down from when it arrived. */
export function retryCountdownText(activity: ChatActivityRecord, nowMs: number): string {
  const match = retryPattern.exec(activity.message.trim());
  if (!match || activity.createdAtMs === undefined) return activity.message;
  // A clock read before the warning arrived counts as no time passed.
  const elapsedSeconds = Math.max(0, nowMs - activity.createdAtMs) / 1000;
  const left = Math.max(0, Math.ceil(Number(match[2]) - elapsedSeconds));
  return `${match[1]}${left} ${left === 1 ? "second" : "seconds"}${match[4]}`;
}
