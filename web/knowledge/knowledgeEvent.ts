export type { KnowledgeEvent } from "../shared/knowledgeEvent";
