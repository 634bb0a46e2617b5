// A model hub on 127.0.0.1 that serves one folder's files for every repository,
// at "/{repository}/resolve/main/{file}", and counts what it served.
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { basename, join } from "node:path";

export type RunningModelHub = { origin: string; served: string[]; stop: () => Promise<void> };

export function startModelHub(folder: string): Promise<RunningModelHub> {
  const served: string[] = [];
  const server = createServer((request, response) => {
    const match = /^\/[^/]+\/[^/]+\/resolve\/main\/([^/]+)$/.exec(request.url ?? "");
    let body: Buffer | undefined;
    try {
      body = match?.[1] ? readFileSync(join(folder, basename(match[1]))) : undefined;
    } catch {
      body = undefined;
    }
    if (request.method !== "GET" || !body) {
      response.writeHead(404).end("Not found");
      return;
    }
    served.push(request.url ?? "");
    response.writeHead(200, { "content-type": "application/octet-stream", "content-length": body.length }).end(body);
  });
  return new Promise((done) => {
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      done({
        origin: `http://127.0.0.1:${port}`,
        served,
        stop: () => new Promise((closed) => server.close(() => closed())),
      });
    });
  });
}
