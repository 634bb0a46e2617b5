// The desktop shell's bridge global. Present only inside the desktop program.
export type DesktopBridge = {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
};

declare global {
  interface Window {
    __KORVANE__?: DesktopBridge;
  }
}

export function desktopBridge(): DesktopBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__KORVANE__;
}
