// What the chat connection monitor reports: nothing while closed, connected, or counting down to a retry.
export type ConnectionStatus = { state: "connected" } | { state: "reconnecting"; retryInSeconds?: number } | null;
