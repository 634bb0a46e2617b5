// The demo workspace every fresh or reset server starts with.

import { hashPassword } from "./passwords.js";
import { putDocument, putFileAsset } from "./knowledge.js";
import { minimalPdf } from "./pdf.js";
import {
  DevState,
  type Conversation,
  type Folder,
  type Invite,
  type McpConnection,
  type Message,
  type Pin,
  type Project,
  type Role,
} from "./state.js";

export interface SeedUser {
  id: string;
  email: string;
  password: string;
  fullName: string | null;
  role: Role;
  isActive: boolean;
}

export const SEED_USERS: SeedUser[] = [
  {
    id: "user_demo",
    email: "demo@korvane.local",
    password: "demo-password",
    fullName: "Demo User",
    role: "admin",
    isActive: true,
  },
  {
    id: "user_owner",
    email: "owner@korvane.local",
    password: "owner-password",
    fullName: "Olivia Owner",
    role: "super_admin",
    isActive: true,
  },
  {
    id: "user_member",
    email: "member@korvane.local",
    password: "member-password",
    fullName: "Max Member",
    role: "member",
    isActive: true,
  },
  {
    id: "user_former",
    email: "former@korvane.local",
    password: "former-password",
    fullName: "Fern Former",
    role: "member",
    isActive: false,
  },
];

/** Password hashes are computed once per server, since scrypt is deliberately slow. */
export interface SeedSecrets {
  passwordHashes: Map<string, string>;
}

export async function createSeedSecrets(): Promise<SeedSecrets> {
  const entries = await Promise.all(
    SEED_USERS.map(async (user) => [user.id, await hashPassword(user.password)] as const),
  );
  return { passwordHashes: new Map(entries) };
}

const PNG_1X1 = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
  "base64",
);

const WELCOME = `# Welcome to Korvane

Korvane keeps your team's knowledge in one place and lets the assistant search and edit it.

- **Workspace** holds what everyone shares.
- **Private** (\`~\`) is yours alone.
- **Skills** teach the assistant how your team works.

See the [[workspace/Roadmap.md|Roadmap]] for what comes next.
`;

const ROADMAP = `# Roadmap

| Quarter | Theme |
|---|---|
| Q3 | Desktop client |
| Q4 | Live documents |

\`\`\`mermaid
graph LR
  Plan --> Build --> Ship
\`\`\`
`;

// The notes the demo assistant's default answer says it edited.
const ROADMAP_NOTES = `# Roadmap notes

| Milestone | Owner | Due |
|---|---|---|
| Sync engine | Ana | March |
| Mobile reader | Ben | April |
| Audit log | Chen | May |
`;

const DASHBOARD = `<!doctype html>
<html>
<head><meta charset="utf-8"><title>Sales dashboard</title></head>
<body>
<h1>Sales dashboard</h1>
<p>Revenue this quarter: <strong>$1.2M</strong></p>
<ul><li>North: 42%</li><li>South: 31%</li><li>West: 27%</li></ul>
<section data-sync-root>
<h2>Follow-up</h2>
<label>Owner <input id="owner" value=""></label>
<p id="next-step">Next step: review the West region.</p>
</section>
</body>
</html>
`;

// The pinned "Roadmap" application: a live document whose checklist is saved as it is ticked.
const ROADMAP_BOARD = `<!doctype html>
<html>
<head><meta charset="utf-8"><title>Roadmap</title></head>
<body>
<h1>Roadmap</h1>
<p>What ships each quarter. Tick a milestone when it is done.</p>
<section data-sync-root>
<h2>Q3: Desktop client</h2>
<label><input type="checkbox" id="q3-signin" checked> Sign-in and sessions</label><br>
<label><input type="checkbox" id="q3-files"> File browser</label>
<h2>Q4: Live documents</h2>
<label><input type="checkbox" id="q4-sync"> Auto-sync</label><br>
<label><input type="checkbox" id="q4-pins"> Pinned applications</label>
<p><label>Notes <input id="notes" value=""></label></p>
</section>
</body>
</html>
`;

const DECK = `---
deck: reveal
title: Kickoff
---

# Kickoff

Welcome, team.

---

## Goals

- Ship the desktop client
- Keep the workspace tidy
`;

function seedUsers(state: DevState, secrets: SeedSecrets): void {
  const day = 86400_000;
  const week = 7 * day;
  const joined = state.clock.iso(-90 * day);
  for (const seed of SEED_USERS) {
    state.users.set(seed.id, {
      id: seed.id,
      email: seed.email,
      fullName: seed.fullName,
      role: seed.role,
      isActive: seed.isActive,
      passwordHash: secrets.passwordHashes.get(seed.id)!,
      createdAt: joined,
      lastActiveAt: seed.isActive ? state.clock.iso(-3600_000) : null,
      invitedBy: seed.id === "user_owner" ? null : "owner@korvane.local",
    });
  }
  // An unused invitation made `ageDays` ago, valid for a week from then.
  const invite = (
    id: string,
    inviteKey: string,
    invitedEmail: string,
    createdBy: string,
    ageDays: number,
    revokedAt: string | null = null,
  ): Invite => ({
    id,
    inviteKey,
    invitedEmail,
    createdBy,
    createdAt: state.clock.iso(-ageDays * day),
    expiresAt: state.clock.iso(week - ageDays * day),
    revokedAt,
    usedAt: null,
    usedBy: null,
  });
  for (const item of [
    invite("invite_1", "WELCOME1", "new.person@korvane.local", "demo@korvane.local", 1),
    invite("invite_2", "REVOKED2", "revoked@example.com", "owner@korvane.local", 2, state.clock.iso(-day)),
  ])
    state.invites.set(item.id, item);
  // Counters continue after the seeded ids.
  state.ids.next("invite");
  state.ids.next("invite");
}

function seedKnowledge(state: DevState): void {
  putDocument(state, "workspace/Welcome.md", WELCOME);
  putDocument(state, "workspace/Roadmap.md", ROADMAP);
  putDocument(state, "workspace/Roadmap notes.md", ROADMAP_NOTES);
  putDocument(
    state,
    "workspace/handbook/Onboarding.md",
    "# Onboarding\n\n1. Sign in\n2. Read the [[workspace/Welcome.md|Welcome]] page\n",
  );
  putDocument(state, "workspace/handbook/Policies.md", "# Policies\n\nBe kind. Write things down.\n");
  putDocument(state, "workspace/dashboards/sales-dashboard.html", DASHBOARD, { live_sync: true });
  putDocument(state, "workspace/dashboards/roadmap.html", ROADMAP_BOARD, { live_sync: true });
  putDocument(state, "workspace/decks/Kickoff.md", DECK);
  putFileAsset(state, "workspace/assets/logo.png", PNG_1X1, "image/png");
  putFileAsset(state, "workspace/assets/q3-report.pdf", minimalPdf("Q3 report"), "application/pdf");
  putDocument(state, "skills/summarize.md", "# Summarize\n\nSummarize in three bullet points.\n");
  putDocument(state, "skills/research.md", "# Research\n\nCite every source you use.\n");
  for (const user of SEED_USERS) {
    putDocument(state, `~${user.id}/raw/meeting-notes.md`, "# Meeting notes\n\n- Decide the launch date\n");
    putDocument(state, `~${user.id}/notes/Ideas.md`, "# Ideas\n\n- A calmer inbox\n");
  }

  const now = state.clock.iso(-10 * 86400_000);
  // A secret folder outside any project.
  const folder = (id: string, name: string, code: string, members: Folder["members"]): Folder => ({
    id,
    name,
    code,
    projectId: null,
    createdAt: now,
    trashedAt: null,
    purgeAfter: null,
    members,
  });
  for (const item of [
    folder("folder_strategy", "Strategy", "strategy", [
      { userId: "user_demo", role: "admin" },
      { userId: "user_member", role: "writer" },
    ]),
    folder("folder_finance", "Finance", "finance", [
      { userId: "user_owner", role: "admin" },
      { userId: "user_demo", role: "reader" },
    ]),
  ])
    state.folders.set(item.id, item);
  putDocument(state, "strategy/Plan.md", "# Plan\n\nGrow carefully.\n");
  putDocument(state, "finance/Budget.md", "# Budget\n\n| Item | Amount |\n|---|---|\n| Tools | 1200 |\n");
}

function message(
  state: DevState,
  conversation: Conversation,
  fields: Partial<Message> & Pick<Message, "role" | "content">,
): Message {
  return {
    id: state.ids.next("msg"),
    conversationId: conversation.id,
    attachments: null,
    activities: null,
    citations: null,
    toolCallSummaries: null,
    errorDetails: null,
    completionStatus: null,
    recoveryDetails: null,
    generatedDocuments: null,
    feedback: null,
    createdAt: conversation.createdAt,
    ...fields,
  };
}

function seedChat(state: DevState): void {
  const day = 86400_000;
  const project = (id: string, userId: string, name: string, ageDays: number): Project => ({
    id,
    userId,
    name,
    createdAt: state.clock.iso(-ageDays * day),
    updatedAt: state.clock.iso(-ageDays * day),
  });
  const planning = project("project_planning", "user_demo", "Planning", 20);
  const onboarding = project("project_onboarding", "user_demo", "Onboarding", 15);
  const memberProject = project("project_member", "user_member", "My project", 5);
  for (const item of [planning, onboarding, memberProject]) state.projects.set(item.id, item);

  const conversation = (id: string, title: string, projectId: string | null, ageDays: number): Conversation => ({
    id,
    userId: "user_demo",
    projectId,
    title,
    scopedKorvanePath: null,
    createdAt: state.clock.iso(-ageDays * day),
    updatedAt: state.clock.iso(-ageDays * day + 60_000),
    messages: [],
    events: [],
    drafts: [],
  });

  const welcome = conversation("conv_welcome", "Welcome to Korvane", null, 1);
  const welcomeDoc = state.knowledge.get("workspace/Welcome.md");
  welcome.messages.push(
    message(state, welcome, { role: "user", content: "What can you do?" }),
    message(state, welcome, {
      role: "assistant",
      content:
        "I can search your workspace, answer questions with sources, and edit documents. Start with the **Welcome** page.",
      activities: [{ type: "file_read", message: "Read Welcome.md", path: "workspace/Welcome.md", count: 1 }],
      citations: [
        {
          type: "korvane_document",
          index: 1,
          path: "workspace/Welcome.md",
          title: "Welcome",
          document: {
            id: welcomeDoc?.kind === "document" ? welcomeDoc.id : "doc_1",
            path: "workspace/Welcome.md",
            title: "Welcome",
          },
          snippet: "Korvane keeps your team's knowledge in one place.",
        },
      ],
    }),
  );

  const q3 = conversation("conv_q3", "Q3 planning", planning.id, 2);
  q3.messages.push(
    message(state, q3, { role: "user", content: "Draft the Q3 update e-mail and a one-page report." }),
    message(state, q3, {
      role: "assistant",
      content: "I prepared an e-mail draft and a report for you to review.",
      activities: [
        { type: "tool_call", activity: "tool_call", tool: "composeGmail", message: "Prepared email draft: Q3 update" },
      ],
      generatedDocuments: [
        {
          id: "gendoc_q3",
          type: "report",
          title: "Q3 report",
          scopeType: "chat",
          scopeId: q3.id,
          estimatedPages: 1,
          hasCurrentPdf: false,
          warning: null,
          previewHtml: "<h1>Q3 report</h1><p>Revenue grew 12%.</p>",
          currentPdf: null,
        },
      ],
    }),
  );
  q3.drafts.push({
    id: "draft_q3",
    status: "staged",
    provider: "gmail",
    to: ["team@korvane.local"],
    cc: [],
    bcc: [],
    subject: "Q3 update",
    bodyMarkdown: "Hi team,\n\nQ3 went **well**.\n",
    renderedPreviewHtml: "<p>Hi team,</p><p>Q3 went <strong>well</strong>.</p>",
  });

  const checklist = conversation("conv_onboarding", "Onboarding checklist", onboarding.id, 3);
  checklist.messages.push(
    message(state, checklist, { role: "user", content: "Make me an onboarding checklist." }),
    message(state, checklist, {
      role: "assistant",
      content: "1. Sign in\n2. Read the Welcome page\n3. Say hello",
      feedback: "up",
    }),
  );

  for (const item of [welcome, q3, checklist]) state.conversations.set(item.id, item);
}

function seedIntegrations(state: DevState): void {
  const day = 86400_000;
  state.integrationsOf("user_demo").google = {
    email: "demo@gmail.example",
    scopes: ["https://www.googleapis.com/auth/gmail.compose", "https://www.googleapis.com/auth/drive.readonly"],
    connectedAt: state.clock.iso(-30 * day),
    updatedAt: state.clock.iso(-30 * day),
  };
  state.workspaceNotion = {
    id: "notion_workspace",
    credentialScope: "workspace",
    label: "Company wiki",
    status: "connected",
    lastValidatedAt: state.clock.iso(-day),
    createdAt: state.clock.iso(-40 * day),
    updatedAt: state.clock.iso(-day),
  };
  const created = state.clock.iso(-7 * day);
  // One of the demo user's connections: enabled, with no credentials, unless `fields` says otherwise.
  const mcpConnection = (
    id: string,
    label: string,
    transport: string,
    fields: Partial<McpConnection>,
  ): McpConnection => ({
    id,
    userId: "user_demo",
    appKey: null,
    label,
    transport,
    url: null,
    command: null,
    args: null,
    cwd: null,
    bearerTokenEnvVar: null,
    headers: null,
    headerEnv: null,
    env: null,
    envPassthrough: null,
    enabled: true,
    authRequired: false,
    lastError: null,
    createdAt: created,
    updatedAt: created,
    ...fields,
  });
  for (const connection of [
    mcpConnection("mcp_docs", "Docs search", "streamable_http", {
      url: "https://mcp.example.com/docs",
      authRequired: true,
    }),
    mcpConnection("mcp_files", "Local files", "stdio", {
      command: "npx",
      args: ["-y", "@modelcontextprotocol/server-filesystem", "/srv/shared"],
      cwd: "/srv",
      env: { FILES_TOKEN: "demo-secret" },
      envPassthrough: ["HOME"],
      enabled: false,
    }),
    mcpConnection("mcp_linear", "Linear", "streamable_http", {
      appKey: "linear",
      url: "https://mcp.linear.app/mcp",
    }),
  ])
    state.mcpConnections.set(connection.id, connection);
}

function seedPins(state: DevState): void {
  const dashboard = state.knowledge.get("workspace/dashboards/sales-dashboard.html");
  const now = state.clock.iso(-86400_000);
  const pin = (position: number, documentId: string | null, path: string, title: string, icon: string): Pin => ({
    id: `pin_${position + 1}`,
    userId: "user_demo",
    documentId,
    path,
    title,
    icon,
    position,
    createdAt: now,
    updatedAt: now,
  });
  for (const item of [
    pin(
      0,
      dashboard?.kind === "document" ? dashboard.id : null,
      "workspace/dashboards/sales-dashboard.html",
      "Sales dashboard",
      "bar-chart",
    ),
    // Without a document id, as a pin made before ids were kept: the view heals it on first open.
    pin(1, null, "workspace/dashboards/roadmap.html", "Roadmap", "map"),
  ])
    state.pins.set(item.id, item);
  state.ids.next("pin");
  state.ids.next("pin");
}

export function seededState(secrets: SeedSecrets): DevState {
  const state = new DevState();
  seedUsers(state, secrets);
  seedKnowledge(state);
  seedChat(state);
  seedIntegrations(state);
  seedPins(state);
  return state;
}
