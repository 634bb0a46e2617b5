export type { ConnectionStatus } from "../shared/connectionStatus";
