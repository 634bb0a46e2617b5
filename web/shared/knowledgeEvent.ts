// One change reported by the knowledge events channel; the layout reads its path and payload source.
export type KnowledgeEvent = {
  id?: number;
  path?: string | null;
  payload?: { source?: string | null } | null;
} & Record<string, unknown>;
