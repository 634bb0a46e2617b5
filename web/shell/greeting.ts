import { desktopBridge } from "../client/bridge";

// Asks the native side for its greeting; null outside the desktop program.
export async function fetchGreeting(name: string): Promise<string | null> {
  const bridge = desktopBridge();
  if (!bridge) return null;
  const answer = await bridge.invoke("greet", { name });
  return typeof answer === "string" ? answer : null;
}
