// The in-memory workspace: every entity the API shows, the clock and the id
// counters. One DevState is the whole server state; the control API's reset
// (POST /__control/reset) starts the server over from a freshly seeded one
// (seed.ts).

import type { AssistantPlan, PlannedEvent } from "./assistant.js";

export type Role = "member" | "admin" | "super_admin";

export interface Settings {
  registration_enabled: boolean;
  allowed_registration_domains: string[];
  knowledge_events_enabled: boolean;
  access_token_ttl_seconds: number;
  /** Heartbeat interval of the knowledge events socket; 0 sends none. */
  heartbeat_ms: number;
  /** Pause between the scripted assistant's chat events. */
  chat_frame_delay_ms: number;
}

export interface User {
  id: string;
  email: string;
  fullName: string | null;
  role: Role;
  isActive: boolean;
  passwordHash: string;
  createdAt: string;
  lastActiveAt: string | null;
  invitedBy: string | null;
}

export interface AccessToken {
  token: string;
  userId: string;
  expiresAt: number;
  family: string;
}

export interface RefreshToken {
  token: string;
  userId: string;
  family: string;
  status: "active" | "rotated" | "revoked";
  accessToken: string;
}

export interface Invite {
  id: string;
  inviteKey: string;
  invitedEmail: string;
  createdBy: string;
  createdAt: string;
  expiresAt: string;
  revokedAt: string | null;
  usedAt: string | null;
  usedBy: string | null;
}

export interface EmailSetup {
  configured: boolean;
  provider: string | null;
  senderName: string | null;
  fromAddress: string | null;
  apiKey: string | null;
  status: string | null;
  lastValidatedAt: string | null;
  lastValidationError: string | null;
  updatedAt: string | null;
}

export interface Project {
  id: string;
  userId: string;
  name: string;
  createdAt: string;
  updatedAt: string;
}

export type AttachmentRef =
  | {
      kind: "korvane_document";
      document_id: string;
      path: string;
      filename: string;
      content_type: string;
      size_bytes: number;
      status: string;
    }
  | {
      kind: "file_asset";
      file_id: string;
      pointer_id: string;
      path: string;
      filename: string;
      content_type: string;
      size_bytes: number;
      status: string;
    };

export interface Message {
  id: string;
  conversationId: string;
  role: "user" | "assistant" | "system";
  content: string;
  attachments: AttachmentRef[] | null;
  activities: unknown[] | null;
  citations: unknown[] | null;
  toolCallSummaries: unknown[] | null;
  errorDetails: string | null;
  completionStatus: string | null;
  recoveryDetails: unknown;
  generatedDocuments: GeneratedDocument[] | null;
  feedback: "up" | "down" | null;
  createdAt: string;
}

export interface GeneratedDocument {
  id: string;
  type: string;
  title: string;
  scopeType: string;
  scopeId: string;
  estimatedPages: number;
  hasCurrentPdf: boolean;
  warning: { message: string } | null;
  previewHtml: string;
  currentPdf: { downloadUrl: string; filename: string } | null;
}

export interface EmailDraft {
  id: string;
  status: "staged" | "sent" | "cancelled";
  provider: string;
  to: string[];
  cc: string[];
  bcc: string[];
  subject: string;
  bodyMarkdown: string;
  renderedPreviewHtml: string;
}

/** One durable event of a conversation's stream, as stored for replay. */
export interface ChatEvent {
  event_id: string;
  event_type: string;
  conversation_id: string;
  turn_id: string;
  conversation_seq: number;
  turn_seq: number;
  payload: Record<string, unknown>;
  /**
   * A run of deltas of an ended turn kept as one: its texts end to end, each one's length, and each event id's
   * number after the one before (this event's id is the first). Their sequence numbers follow this one's.
   */
  folded?: { text: string; lengths: number[]; idSteps: number[] };
}

export interface Conversation {
  id: string;
  userId: string;
  projectId: string | null;
  title: string;
  scopedKorvanePath: string | null;
  createdAt: string;
  updatedAt: string;
  messages: Message[];
  events: ChatEvent[];
  drafts: EmailDraft[];
}

export type TurnStatus = "running" | "completed" | "failed" | "cancelled" | "interrupted" | "recovered";

export interface Turn {
  id: string;
  conversationId: string;
  userId: string;
  status: TurnStatus;
  idempotencyKey: string;
  /** Text the assistant has streamed so far; emptied once the turn has ended and its message holds it. */
  answer: string;
  turnSeq: number;
  assistantMessageId: string | null;
  recoveryKeys: Map<string, unknown>;
  /** Steer idempotency keys already taken. */
  steerKeys: Set<string>;
  timer: NodeJS.Timeout | null;
  run: TurnRun;
}

/** How far a turn's scripted answer has been streamed. */
export interface TurnRun {
  /** The answer's plan but for its events, which are the running process's alone (`DevState.turnPlans`). */
  plan: Omit<AssistantPlan, "events">;
  nextStep: number;
  delayMs: number;
  /** Events sent in one go before the next delay. */
  stepsPerTick: number;
  needsTitle: boolean;
  /** Steps the turn waits before until the test resumes it. */
  pauses: Set<number>;
  /** Waiting before its next step. */
  paused: boolean;
}

export interface Upload {
  userId: string;
  ref: Extract<AttachmentRef, { kind: "file_asset" }>;
}

export interface AgentRunEvent {
  id: string;
  run_id: string;
  event_type: string;
  message: string;
  event_metadata: unknown;
  created_at: string;
}

export interface AgentRun {
  id: string;
  userId: string;
  task: string;
  scopedKorvanePath: string | null;
  status: "queued" | "running" | "succeeded" | "failed";
  polls: number;
  outputSummary: string | null;
  errorDetails: string | null;
  generatedDocuments: GeneratedDocument[] | null;
  events: AgentRunEvent[];
}

export type KnowledgeNode =
  | { kind: "directory"; key: string; updatedAt: string }
  | {
      kind: "document";
      key: string;
      id: string;
      title: string;
      content: string;
      revisionNumber: number;
      createdAt: string;
      updatedAt: string;
      metadata: Record<string, unknown>;
    }
  | { kind: "file_asset"; key: string; id: string; contentType: string; bytes: Buffer; updatedAt: string };

export type FolderRole = "reader" | "writer" | "admin";

export interface Folder {
  id: string;
  name: string;
  code: string;
  projectId: string | null;
  createdAt: string;
  trashedAt: string | null;
  purgeAfter: string | null;
  members: { userId: string; role: FolderRole }[];
}

export interface FileDropFile {
  id: string;
  filename: string;
  contentType: string;
  bytes: Buffer;
  status: "queued" | "processing" | "completed" | "failed";
  path: string | null;
  rawPath: string | null;
  error: string | null;
  errorCode: string | null;
}

export interface FileDrop {
  batchId: string;
  userId: string;
  status: "queued" | "processing" | "completed" | "partial_failed" | "failed";
  scope: string;
  destinationPath: string;
  instructions: string | null;
  idempotencyKey: string | null;
  files: FileDropFile[];
  createdAt: string;
  updatedAt: string;
}

export interface Pin {
  id: string;
  userId: string;
  documentId: string | null;
  path: string;
  title: string;
  icon: string;
  position: number;
  createdAt: string;
  updatedAt: string;
}

export interface OAuthConnection {
  email: string;
  scopes: string[];
  connectedAt: string;
  updatedAt: string;
}

export interface NotionConnection {
  id: string;
  credentialScope: "workspace" | "personal";
  label: string;
  status: string;
  lastValidatedAt: string;
  createdAt: string;
  updatedAt: string;
}

export interface SlackConnection {
  id: string;
  label: string;
  status: string;
  teamId: string;
  teamName: string;
  botUserId: string;
  lastValidatedAt: string;
  createdAt: string;
  updatedAt: string;
}

export interface UserIntegrations {
  google: OAuthConnection | null;
  microsoft: OAuthConnection | null;
  notionPersonal: NotionConnection | null;
}

export interface McpConnection {
  id: string;
  userId: string;
  appKey: string | null;
  label: string;
  transport: string;
  url: string | null;
  command: string | null;
  args: string[] | null;
  cwd: string | null;
  bearerTokenEnvVar: string | null;
  headers: Record<string, string> | null;
  headerEnv: Record<string, string> | null;
  env: Record<string, string> | null;
  envPassthrough: string[] | null;
  enabled: boolean;
  authRequired: boolean;
  lastError: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface OAuthFlow {
  state: string;
  provider: "google" | "microsoft" | "mcp";
  userId: string;
  connectionId: string | null;
  runtime: string;
  redirectUri: string;
  codeChallenge: string | null;
  codeChallengeMethod: string | null;
  code: string | null;
  createdAt: string;
  used: boolean;
}

export interface KnowledgeEventRecord {
  type: "knowledge.event";
  event_id: number;
  event_type: string;
  action: string;
  path: string;
  parent_path: string | null;
  payload: Record<string, unknown>;
  created_at: string;
  /** Who may see it: a private area's owner, a folder's members, or everyone (null). */
  audience: string[] | null;
}

/**
 * The record as the map stores it, for reading a large one fast: a state kept in a file hands out its records
 * behind proxies that note each write, at a cost on every read. Nothing may be written through it.
 */
export function storedRecord<V>(map: Map<string, V>, key: string): V | undefined {
  const stored = (map as Map<string, V> & { raw?: (key: string) => V | undefined }).raw;
  return stored ? stored.call(map, key) : map.get(key);
}

/** A socket following a conversation's chat events. */
export interface ChatSubscriber {
  send(frame: Record<string, unknown>): void;
}

export class Clock {
  constructor(private offsetMs = 0) {}

  now(): number {
    return Date.now() + this.offsetMs;
  }

  iso(offsetMs = 0): string {
    return new Date(this.now() + offsetMs).toISOString();
  }

  advance(ms: number): void {
    this.offsetMs += ms;
  }

  /** How far the clock runs ahead of the machine's. */
  get offset(): number {
    return this.offsetMs;
  }
}

export class Ids {
  private counters = new Map<string, number>();

  next(prefix: string): string {
    const value = (this.counters.get(prefix) ?? 0) + 1;
    this.counters.set(prefix, value);
    return `${prefix}_${value}`;
  }

  /** Each prefix with the last value given out. */
  entries(): [string, number][] {
    return [...this.counters];
  }

  restore(entries: [string, number][]): void {
    this.counters = new Map(entries);
  }
}

/** Retained knowledge events; a client resuming from before the oldest one must resync. */
export class KnowledgeLog {
  private events: KnowledgeEventRecord[] = [];
  private lastId = 0;
  private readonly listeners = new Set<(event: KnowledgeEventRecord) => void>();
  static readonly RETAINED = 500;

  get latestId(): number {
    return this.lastId;
  }

  get oldestRetainedId(): number {
    return this.events[0]?.event_id ?? this.lastId + 1;
  }

  append(event: Omit<KnowledgeEventRecord, "type" | "event_id">): KnowledgeEventRecord {
    const record: KnowledgeEventRecord = { type: "knowledge.event", event_id: ++this.lastId, ...event };
    this.events.push(record);
    if (this.events.length > KnowledgeLog.RETAINED) this.events.shift();
    for (const listener of this.listeners) listener(record);
    return record;
  }

  after(id: number): KnowledgeEventRecord[] {
    return this.events.filter((event) => event.event_id > id);
  }

  subscribe(listener: (event: KnowledgeEventRecord) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  get retained(): KnowledgeEventRecord[] {
    return [...this.events];
  }

  restore(events: KnowledgeEventRecord[], lastId: number): void {
    this.events = events.slice(-KnowledgeLog.RETAINED);
    this.lastId = lastId;
  }
}

export const DEFAULT_SETTINGS: Settings = {
  registration_enabled: true,
  allowed_registration_domains: ["korvane.local"],
  knowledge_events_enabled: true,
  access_token_ttl_seconds: 900,
  heartbeat_ms: 25000,
  chat_frame_delay_ms: 40,
};

export class DevState {
  readonly clock: Clock;
  readonly ids = new Ids();
  settings: Settings = {
    ...DEFAULT_SETTINGS,
    allowed_registration_domains: [...DEFAULT_SETTINGS.allowed_registration_domains],
  };

  readonly users = new Map<string, User>();
  readonly accessTokens = new Map<string, AccessToken>();
  readonly refreshTokens = new Map<string, RefreshToken>();
  readonly invites = new Map<string, Invite>();
  emailSetup: EmailSetup = {
    configured: false,
    provider: null,
    senderName: null,
    fromAddress: null,
    apiKey: null,
    status: null,
    lastValidatedAt: null,
    lastValidationError: null,
    updatedAt: null,
  };
  /** Password-reset mails the server would have sent: user id and time. */
  readonly sentPasswordResets: { userId: string; sentAt: string }[] = [];

  readonly projects = new Map<string, Project>();
  readonly conversations = new Map<string, Conversation>();
  readonly turns = new Map<string, Turn>();
  /** user id + idempotency key → turn id, so a repeated start is the same turn. */
  readonly turnKeys = new Map<string, string>();
  readonly chatSubscribers = new Map<string, Set<ChatSubscriber>>();
  /**
   * The events each running turn is to send, by turn id; not saved, since a restart ends the turns it finds
   * running, and saving a long answer's plan would hold every other answer while it is written.
   */
  readonly turnPlans = new Map<string, PlannedEvent[]>();
  readonly uploads = new Map<string, Upload>();
  readonly agentRuns = new Map<string, AgentRun>();

  readonly knowledge = new Map<string, KnowledgeNode>();
  readonly folders = new Map<string, Folder>();
  readonly fileDrops = new Map<string, FileDrop>();
  readonly fileDropKeys = new Map<string, string>();
  readonly pins = new Map<string, Pin>();
  readonly knowledgeLog = new KnowledgeLog();

  readonly userIntegrations = new Map<string, UserIntegrations>();
  workspaceNotion: NotionConnection | null = null;
  slack: SlackConnection | null = null;
  readonly mcpConnections = new Map<string, McpConnection>();
  readonly oauthFlows = new Map<string, OAuthFlow>();

  private readonly timers = new Set<NodeJS.Timeout>();
  private disposed = false;
  /** Told after each change a timer makes; the server tells it of the changes requests and frames make. */
  onChange: (() => void) | null = null;

  constructor(clockOffsetMs = 0) {
    this.clock = new Clock(clockOffsetMs);
  }

  /** A timer that dies with the state, so a reset stops running turns. */
  schedule(ms: number, callback: () => void): NodeJS.Timeout {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (this.disposed) return;
      callback();
      this.onChange?.();
    }, ms);
    this.timers.add(timer);
    return timer;
  }

  cancel(timer: NodeJS.Timeout | null): void {
    if (!timer) return;
    clearTimeout(timer);
    this.timers.delete(timer);
  }

  dispose(): void {
    this.disposed = true;
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
  }

  integrationsOf(userId: string): UserIntegrations {
    let integrations = this.userIntegrations.get(userId);
    if (!integrations) {
      integrations = { google: null, microsoft: null, notionPersonal: null };
      this.userIntegrations.set(userId, integrations);
    }
    return integrations;
  }

  userByEmail(email: string): User | undefined {
    const wanted = email.trim().toLowerCase();
    return [...this.users.values()].find((user) => user.email.toLowerCase() === wanted);
  }

  updateSettings(patch: Record<string, unknown>): void {
    const next = { ...this.settings };
    for (const [key, value] of Object.entries(patch)) {
      switch (key) {
        case "registration_enabled":
        case "knowledge_events_enabled":
          if (typeof value !== "boolean") throw new TypeError(`${key} must be a boolean`);
          next[key] = value;
          break;
        case "allowed_registration_domains":
          if (!Array.isArray(value) || !value.every((item) => typeof item === "string")) {
            throw new TypeError(`${key} must be a list of texts`);
          }
          next[key] = [...value];
          break;
        case "access_token_ttl_seconds":
        case "heartbeat_ms":
        case "chat_frame_delay_ms":
          if (typeof value !== "number" || value < 0) throw new TypeError(`${key} must be a non-negative number`);
          next[key] = value;
          break;
        default:
          throw new TypeError(`unknown setting ${key}`);
      }
    }
    this.settings = next;
  }
}
