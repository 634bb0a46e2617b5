// One JSON request of a benchmark to its server; a failed answer ends the run.
import type { DevServer } from "../src/server.js";

// The few fields the benchmarks read of the answers.
export interface Answer {
  id: string;
  revision: number;
  tokens: { access_token: string };
}

export async function call(server: DevServer, method: string, path: string, token: string | null, json?: unknown) {
  const response = await fetch(`${server.url}${path}`, {
    method,
    headers: { ...(token ? { authorization: `Bearer ${token}` } : {}), "content-type": "application/json" },
    body: json === undefined ? undefined : JSON.stringify(json),
  });
  if (!response.ok) throw new Error(`${method} ${path} answered ${response.status}: ${await response.text()}`);
  return (await response.json()) as Answer;
}
