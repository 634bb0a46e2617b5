// The chat stream as the rest of the page uses it.
export {
  chatEventMeta,
  chatStreamUrl,
  CLIENT_STOP_CLOSE,
  MONITOR_CLOSE,
  newRequestId,
  parseChatEventFrame,
  TURN_DONE_CLOSE,
  type ChatEventMeta,
  type ChatStreamFrame,
  type Delivery,
} from "./protocol";
export {
  buildPartialRecoveryPayload,
  createChatStreamState,
  decidePartialRecovery,
  hasAssistantReplyAfter,
  partialRecoveryReason,
  reduceChatStreamEvent,
  type ChatActivityRecord,
  type ChatPartialRecoveryRequest,
  type ChatStreamAction,
  type ChatStreamState,
  type ChatWarning,
} from "./reducer";
export {
  ChatGenerationStopped,
  defaultChatTurnEnvironment,
  streamChatTurn,
  type ChatTurnHandlers,
  type ChatTurnOptions,
} from "./driver";
export { chatReconnectDelayMs, type ChatConnectionStatus } from "./connection";
export type {
  ChatClock,
  ChatSocket,
  ChatSocketConstructor,
  ChatTurnCommands,
  ChatTurnEnvironment,
} from "./environment";
export type { ChatTurnControls } from "./controls";
export { openChatConnectionMonitor, type ChatConnectionMonitorHandlers } from "./monitor";
