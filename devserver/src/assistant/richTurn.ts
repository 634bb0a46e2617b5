// The demo assistant's default turn: a realistic answer with its thinking, tool activity, sources,
// a file change, a generated PDF draft and an e-mail draft notice.

export interface RichTurnEvent {
  event_type: string;
  payload: Record<string, unknown>;
}

export function richAnswer(topic: string): string {
  return [
    `Here is a summary for **${topic}**, drawn from the workspace [1] and the roadmap [2].`,
    "",
    "## Highlights",
    "",
    "- The *Welcome* page explains how the workspace is organised.",
    "- The roadmap lists three milestones for next quarter.",
    "",
    "| Milestone | Owner | Due |",
    "| --- | --- | --- |",
    "| Sync engine | Ana | March |",
    "| Mobile reader | Ben | April |",
    "| Audit log | Chen | May |",
    "",
    "A helper that lists the milestones:",
    "",
    "```ts",
    "export function dueThisQuarter(milestones: Milestone[]): Milestone[] {",
    "  return milestones.filter((milestone) => milestone.quarter === currentQuarter());",
    "}",
    "```",
    "",
    "```mermaid",
    "flowchart LR",
    "  Plan --> Build --> Review --> Ship",
    "```",
    "",
    "I also updated the roadmap notes and prepared a short PDF brief.",
  ].join("\n");
}

export function richTurnEvents(topic: string): RichTurnEvent[] {
  return [
    { event_type: "thinking_delta", payload: { delta: "Looking for the workspace overview and the roadmap. " } },
    {
      event_type: "activity",
      payload: { activity: "search", tool: "searchDocuments", message: `Searched Korvane for: ${topic}` },
    },
    {
      event_type: "activity",
      payload: {
        activity: "file_read",
        message: "Read Welcome.md",
        path: "workspace/Welcome.md",
        filename: "Welcome.md",
        count: 1,
      },
    },
    {
      event_type: "activity",
      payload: {
        activity: "file_read",
        message: "Read Roadmap.md",
        path: "workspace/Roadmap.md",
        filename: "Roadmap.md",
        count: 2,
      },
    },
    {
      event_type: "activity",
      payload: { activity: "tool_call", tool: "searchGoogleMailMessages", message: "Searching mail for roadmap" },
    },
    {
      event_type: "activity",
      payload: { activity: "tool_call", tool: "readGoogleDriveFile", message: "Reading the planning sheet" },
    },
    {
      event_type: "activity",
      payload: {
        activity: "file_change",
        action: "edited",
        tool: "editDocument",
        message: "Edited Roadmap notes.md",
        path: "workspace/Roadmap notes.md",
      },
    },
    {
      event_type: "activity",
      payload: { activity: "tool_call", tool: "composeGmail", message: "Prepared email draft: Roadmap update" },
    },
  ];
}

export const richActivities = [
  { type: "file_read", message: "Read Welcome.md", path: "workspace/Welcome.md", filename: "Welcome.md", count: 1 },
  { type: "file_read", message: "Read Roadmap.md", path: "workspace/Roadmap.md", filename: "Roadmap.md", count: 2 },
  { type: "tool_call", tool: "searchGoogleMailMessages", message: "Searching mail for roadmap" },
  { type: "tool_call", tool: "composeGmail", message: "Prepared email draft: Roadmap update" },
  {
    type: "file_change",
    action: "edited",
    path: "workspace/Roadmap notes.md",
    filename: "Roadmap notes.md",
    title: "Roadmap notes",
  },
];

export const richCitations = [
  {
    type: "korvane_document",
    index: 1,
    path: "workspace/Welcome.md",
    title: "Welcome",
    snippet: "Korvane keeps your team's knowledge in one place.",
  },
  {
    type: "web_search_result",
    index: 2,
    href: "//duckduckgo.com/l/?uddg=https%3A%2F%2Fexample.org%2Froadmap",
    title: "Public roadmap",
  },
];

export function richGeneratedDocuments(conversationId: string, topic: string): unknown[] {
  return [
    {
      id: `pdf-${conversationId}`,
      type: "pdf",
      title: `Brief: ${topic.slice(0, 60)}`,
      scopeType: "chat",
      scopeId: conversationId,
      estimatedPages: 2,
      hasCurrentPdf: false,
      warning: null,
      previewHtml: `<h1>Brief</h1><p>${topic.replace(/[<>&"]/g, "")}</p>`,
      currentPdf: null,
    },
    { id: `mail-${conversationId}`, type: "email_draft", title: "Roadmap update" },
  ];
}
