import { describe, expect, it } from "vitest";
import { activityKind, toolActivityText, toolLabel, type ToolTextInput } from "./toolText";

describe("toolActivityText", () => {
  it.each<[string, ToolTextInput, string]>([
    ["no tool: the trimmed message", { message: "  Thinking it over " }, "Thinking it over"],
    [
      "lookup becomes Searching",
      { tool: "searchDocuments", message: "lookup quarterly revenue" },
      "Searching quarterly revenue",
    ],
    [
      "searched korvane for",
      { tool: "searchDocuments", message: "Searched Korvane for: roadmap" },
      "Searching for roadmap",
    ],
    ["searched korvane for nothing", { tool: "searchDocuments", message: "searched korvane for:" }, "Searching"],
    [
      "list with the tool's name uses the path",
      { tool: "listTree", message: "listTree", path: "~/raw/ops" },
      "Searching ~/raw/ops",
    ],
    ["list named Korvane with no path", { tool: "listDirectory", message: "Korvane" }, "Searching files"],
    [
      "list with a real message keeps it",
      { tool: "listDirectory", message: "Looking at folders" },
      "Looking at folders",
    ],
    ["create directory", { tool: "createDirectory", message: "", destinationPath: "~/raw/new" }, "Created ~/raw/new"],
    ["create directory without paths", { tool: "createDirectory", message: "createDirectory" }, "Created folder"],
    [
      "copy prefers the destination",
      { tool: "copyPath", message: "Korvane", path: "a.md", destinationPath: "b.md" },
      "Copied b.md",
    ],
    ["delete prefers the path", { tool: "deletePath", message: "", path: "a.md", sourcePath: "s.md" }, "Deleted a.md"],
    ["delete without paths", { tool: "deletePath", message: "deletePath" }, "Deleted item"],
    [
      "message equal to the tool gives its label",
      { tool: "searchGoogleDrive", message: "searchGoogleDrive" },
      "Google Drive",
    ],
    ["other messages stay", { tool: "readNotion", message: "Reading the design page" }, "Reading the design page"],
  ])("%s", (_name, input, expected) => {
    expect(toolActivityText(input)).toBe(expected);
  });
});

describe("toolLabel", () => {
  it.each([
    ["listGoogleMailMessages", "Gmail"],
    ["getGoogleCalendarEvents", "Google Calendar"],
    ["searchGoogleContacts", "Google Contacts"],
    ["sendGoogleThing", "Google"],
    ["readMicrosoftMail", "Microsoft"],
    ["appendNotion", "Notion"],
    ["web_search", "Searching the web"],
    ["readDocumentByPath", "Searching"],
    ["movePath", "Updating files"],
    ["composeGmail", "Using tool"],
  ])("%s → %s", (tool, expected) => {
    expect(toolLabel(tool)).toBe(expected);
  });
});

describe("activityKind", () => {
  it.each([
    [" Tool_Call ", "tool_call"],
    ["web_search", "search"],
    ["writing", "file_change"],
    ["file_read", "activity"],
    [null, "activity"],
  ])("%s → %s", (activity, expected) => {
    expect(activityKind(activity)).toBe(expected);
  });
});
