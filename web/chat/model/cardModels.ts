// What the file-change, source and searching cards show, without the drawing.
import type { ProviderIconKey } from "./activityRows";
import type { FileChange, FileChangeAction, SearchScene } from "../../shared/chatTypes";

export const actionRanking: FileChangeAction[] = ["deleted", "moved", "created", "edited", "changed"];

export type FileChangeGroup = {
  key: string;
  path: string;
  filename: string;
  action: FileChangeAction;
  count: number;
  displayTitle?: string;
  sourcePath?: string;
  destinationPath?: string;
  type?: string;
  contentType?: string;
};

export function groupFileChanges(changes: FileChange[]): FileChangeGroup[] {
  const groups = new Map<string, FileChangeGroup>();
  for (const change of changes) {
    const key = change.path || change.filename;
    const group = groups.get(key);
    if (!group) {
      groups.set(key, {
        key,
        path: change.path,
        filename: change.filename,
        action: change.action,
        count: 1,
        displayTitle: change.displayTitle,
        sourcePath: change.sourcePath,
        destinationPath: change.destinationPath,
        type: change.type,
        contentType: change.contentType,
      });
      continue;
    }
    group.count += 1;
    if (actionRanking.indexOf(change.action) < actionRanking.indexOf(group.action)) group.action = change.action;
    group.displayTitle ??= change.displayTitle;
    group.sourcePath ??= change.sourcePath;
    group.destinationPath ??= change.destinationPath;
  }
  return [...groups.values()];
}

const titleVerbs: Record<FileChangeAction, string> = {
  deleted: "Deleted",
  moved: "Moved",
  created: "Created",
  changed: "Changed",
  edited: "Edited",
};

export function fileChangesTitle(groups: FileChangeGroup[]): string {
  const counts = new Map<FileChangeAction, number>();
  for (const group of groups) counts.set(group.action, (counts.get(group.action) ?? 0) + 1);
  let verb = "Changed";
  if (counts.size === 1) {
    verb = titleVerbs[[...counts.keys()][0]!];
  } else if (counts.size === 0) {
    verb = "Edited";
  }
  const noun = groups.length === 1 ? "file" : "files";
  return `${verb} ${groups.length} ${noun}`;
}

export function fileChangeEntryTitle(group: FileChangeGroup): string {
  if (group.displayTitle) return group.displayTitle;
  const name = group.filename || group.path.split("/").pop() || "";
  const stem = name.includes(".") ? name.slice(0, name.lastIndexOf(".")) : name;
  return stem
    .split(/[-_\s]+/)
    .filter(Boolean)
    .map((word) => word[0]!.toUpperCase() + word.slice(1))
    .join(" ");
}

export function showMoreLabel(hidden: number): string {
  return `Show ${hidden} more ${hidden === 1 ? "file" : "files"}`;
}

export function sourcesSummary(count: number): string {
  return `Sources: ${count === 1 ? "1 source" : `${count} sources`}`;
}

export const searchingTitles: Record<SearchScene, string> = {
  "vardell-equity": "Searching calendar, CRM, and notes",
  "portfolio-meeting": "Searching portfolio docs and meeting notes",
  portfolio: "Searching your company",
};

export const searchingSamples: Record<SearchScene, { label: string; iconKey: ProviderIconKey }[]> = {
  portfolio: [
    { label: "Portfolio / quarterly reviews", iconKey: "korvane" },
    { label: "Birchway Cargo / board packs", iconKey: "slack" },
    { label: "Solvane Care / sales pipeline", iconKey: "google" },
    { label: "Brindlewave / finance memos", iconKey: "notion" },
    { label: "Tallymint / hiring plans", iconKey: "microsoft" },
  ],
  "vardell-equity": [
    { label: "Checking Calendar for Vardell Equity", iconKey: "google" },
    { label: "Searching CRM relationship history", iconKey: "microsoft" },
    { label: "Reading last meeting notes", iconKey: "notion" },
    { label: "Reviewing data room requests", iconKey: "korvane" },
    { label: "Pulling follow-up commitments", iconKey: "outlook" },
  ],
  "portfolio-meeting": [
    { label: "Reading portfolio quarterly review", iconKey: "korvane" },
    { label: "Checking last portfolio ops meeting", iconKey: "slack" },
    { label: "Pulling open action items", iconKey: "outlook" },
    { label: "Reviewing Solvane procurement notes", iconKey: "notion" },
    { label: "Checking Brindlewave finance memo", iconKey: "google" },
  ],
};

export function agentEventTime(createdAt: string): string {
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return "";
  return date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

export function agentEventLabel(eventType: string): string {
  return eventType
    .split("_")
    .filter(Boolean)
    .map((word) => word[0]!.toUpperCase() + word.slice(1))
    .join(" ");
}

export function greetingFor(date: Date): string {
  const hour = date.getHours();
  if (hour < 12) return "Good Morning";
  if (hour < 18) return "Good Afternoon";
  return "Good Evening";
}
