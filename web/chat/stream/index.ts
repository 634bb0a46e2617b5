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
  chatReconnectDelayMs,
  defaultChatTurnEnvironment,
  streamChatTurn,
  type ChatClock,
  type ChatConnectionStatus,
  type ChatSocket,
  type ChatSocketConstructor,
  type ChatTurnCommands,
  type ChatTurnControls,
  type ChatTurnEnvironment,
  type ChatTurnHandlers,
  type ChatTurnOptions,
} from "./driver";
export { openChatConnectionMonitor, type ChatConnectionMonitorHandlers } from "./monitor";
