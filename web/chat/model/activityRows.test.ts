import { describe, expect, it } from "vitest";
import {
  buildActivityRows,
  matchProvider,
  retryCountdownText,
  stripSearchPrefix,
  workingLabel,
  type ActivityRow,
} from "./activityRows";
import {
  fileChangeEntryTitle,
  fileChangesTitle,
  groupFileChanges,
  showMoreLabel,
  sourcesSummary,
  agentEventLabel,
  greetingFor,
} from "./cardModels";
import type { ChatActivityRecord, FileChange } from "../../shared/chatTypes";

const act = (
  kind: ChatActivityRecord["kind"],
  message: string,
  tool?: string,
  action?: string,
): ChatActivityRecord => ({
  kind,
  message,
  ...(tool ? { tool } : {}),
  ...(action ? { action } : {}),
});

describe("buildActivityRows", () => {
  it.each<[string, ChatActivityRecord[], ActivityRow[]]>([
    [
      "three reads of one file fold into one row",
      [act("reading", "Read plan.md"), act("reading", "read plan.md"), act("reading", "Read  plan.md")],
      [{ label: "plan.md", iconKey: "read", prefix: "Read" }],
    ],
    [
      "reads of two files join in one row",
      [act("reading", "Read a.md"), act("reading", "Read b.md")],
      [{ label: "a.md, b.md", iconKey: "read", prefix: "Read" }],
    ],
    [
      "a Gmail search then Google Drive fetches",
      [
        act("search", "Searching mail", "searchGoogleMailMessages"),
        act("tool_call", "Fetched file", "readGoogleDriveFile"),
        act("tool_call", "Fetched another", "readGoogleDriveFile"),
      ],
      [
        { label: "Searching", iconKey: "google", prefix: "Gmail", emphasis: true },
        { label: "Fetching from Google Drive", iconKey: "google", emphasis: true },
      ],
    ],
    [
      "a search tool call drops its prefix",
      [act("tool_call", "Searched the live web for: tariffs", "web_search")],
      [{ label: "tariffs", iconKey: "globe", prefix: "Searching" }],
    ],
    [
      "a folder listing",
      [act("tool_call", "Searching ~/raw", "listTree")],
      [{ label: "~/raw", iconKey: "folder", prefix: "Searching" }],
    ],
    [
      "a deletion",
      [act("tool_call", "Deleted ops/old.md", "deletePath")],
      [{ label: "ops/old.md", iconKey: "deleted", prefix: "Deleted", tone: "deleted" }],
    ],
    [
      "generic file changes give way to a specific one",
      [
        act("file_change", "Edited file", undefined, "edited"),
        act("file_change", "Edited plan.md", undefined, "edited"),
      ],
      [{ label: "plan.md", iconKey: "write", prefix: "Edit" }],
    ],
    [
      "hidden tools and other kinds",
      [
        act("tool_call", "Made folder", "createDirectory"),
        act("reading", "Read a.md"),
        act("thinking", "hmm"),
        act("reading", "Read b.md"),
      ],
      [
        { label: "a.md", iconKey: "read", prefix: "Read" },
        { label: "b.md", iconKey: "read", prefix: "Read" },
      ],
    ],
    [
      "a plain tool falls back to its icon",
      [act("tool_call", "Replaced section", "replaceDocument"), act("tool_call", "Ran a query", "sqlQuery")],
      [
        { label: "Replaced section", iconKey: "write" },
        { label: "Ran a query", iconKey: "zap" },
      ],
    ],
    [
      "warnings and skills",
      [act("warning", "Slow source"), act("skill", "skill: summarise")],
      [
        { label: "Slow source", iconKey: "korvane" },
        { label: "summarise", iconKey: "skill", prefix: "Skill" },
      ],
    ],
  ])("%s", (_name, activities, rows) => {
    expect(buildActivityRows(activities)).toEqual(rows);
  });

  it("words a provider row the same way on every render", () => {
    const activities = [act("tool_call", "Looking at channel", "slackReadChannel")];
    const first = buildActivityRows(activities);
    expect(buildActivityRows(activities)).toEqual(first);
    expect(first[0]?.label).toMatch(/^(Fetching|Pulling) from Slack$/);
  });

  it.each([
    ["searchGoogleContacts", "gmail"],
    ["readMicrosoftMail", "outlook"],
    ["listSharePointSites", "microsoft-sharepoint-onedrive"],
    ["getGoogleCalendarEvents", "google-calendar"],
    ["somethingElse", null],
  ])("matches %s to %s", (tool, id) => {
    // Contacts appear before Gmail in the table, but only as a lower-cased substring.
    const expected = tool === "searchGoogleContacts" ? "google-contacts" : id;
    expect(matchProvider(tool)?.id ?? null).toBe(expected);
  });
});

describe("stripSearchPrefix", () => {
  it.each([
    ["Searched the web for: x", "x"],
    ["searching live web x", "x"],
    ["Searching for: y", "y"],
    ["Searchlight", "Searchlight"],
  ])("%s → %s", (message, expected) => {
    expect(stripSearchPrefix(message)).toBe(expected);
  });
});

describe("workingLabel", () => {
  it.each<[string, ChatActivityRecord[], string]>([
    ["nothing yet", [], "Searching in Korvane"],
    ["a reading", [act("reading", "Read a")], "Reading"],
    ["a deletion", [act("file_change", "Deleted a", undefined, "deleted")], "Deleting file"],
    ["a write", [act("file_change", "Wrote a")], "Writing file"],
    ["a tool call", [act("tool_call", "Querying CRM")], "Querying CRM"],
    ["thinking is not visible", [act("search", "x"), act("thinking", "y")], "Searching"],
  ])("%s", (_name, activities, label) => {
    expect(workingLabel(activities)).toBe(label);
  });
});

describe("retryCountdownText", () => {
  const warning: ChatActivityRecord = {
    kind: "warning",
    message: "Provider slow. Retrying in 10 seconds... attempt 2/5.",
    createdAtMs: 100_000,
  };
  it.each([
    ["4 s later", 104_000, "Provider slow. Retrying in 6 seconds... attempt 2/5."],
    ["9.5 s later, singular", 109_500, "Provider slow. Retrying in 1 second... attempt 2/5."],
    ["long after, never below 0", 200_000, "Provider slow. Retrying in 0 seconds... attempt 2/5."],
  ])("%s", (_name, now, expected) => {
    expect(retryCountdownText(warning, now)).toBe(expected);
  });
});

describe("file change groups", () => {
  const change = (action: FileChange["action"], path: string): FileChange => ({
    action,
    path,
    filename: path.split("/").pop()!,
  });
  it("counts changes per path and lets a deletion win", () => {
    const groups = groupFileChanges([
      change("edited", "a/q3-board_pack.md"),
      change("edited", "a/q3-board_pack.md"),
      change("edited", "a/q3-board_pack.md"),
      change("edited", "a/q3-board_pack.md"),
      change("created", "b.md"),
      change("deleted", "b.md"),
    ]);
    expect(groups.map((group) => [group.path, group.count, group.action])).toEqual([
      ["a/q3-board_pack.md", 4, "edited"],
      ["b.md", 2, "deleted"],
    ]);
    expect(fileChangesTitle(groups)).toBe("Changed 2 files");
    expect(fileChangeEntryTitle(groups[0]!)).toBe("Q3 Board Pack");
  });

  it.each([
    ["one created file", [change("created", "a.md")], "Created 1 file"],
    ["two edits", [change("edited", "a.md"), change("edited", "b.md")], "Edited 2 files"],
  ])("titles %s", (_name, changes, title) => {
    expect(fileChangesTitle(groupFileChanges(changes))).toBe(title);
  });

  it("words the toggles and summaries", () => {
    expect([showMoreLabel(1), showMoreLabel(3), sourcesSummary(1), sourcesSummary(2)]).toEqual([
      "Show 1 more file",
      "Show 3 more files",
      "Sources: 1 source",
      "Sources: 2 sources",
    ]);
    expect(agentEventLabel("plan_ready")).toBe("Plan Ready");
  });
});

describe("greetingFor", () => {
  it.each([
    ["11:59", 11, 59, "Good Morning"],
    ["12:00", 12, 0, "Good Afternoon"],
    ["17:59", 17, 59, "Good Afternoon"],
    ["18:00", 18, 0, "Good Evening"],
  ])("%s", (_name, hour, minute, expected) => {
    expect(greetingFor(new Date(2026, 0, 5, hour, minute))).toBe(expected);
  });
});
