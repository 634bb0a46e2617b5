// The guard that keeps unit tests off the real network: a server of this process is reached; one that only
// something else on the machine listens on is not, and the connection is reported.
import { spawn } from "node:child_process";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { once } from "node:events";
import { afterEach, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { takeRefusedConnections } from "./realNetworkGuard.js";

// A server in another process, as the fake server that the run command leaves on port 8000 is.
async function otherProcessServer(): Promise<{ port: number; stop: () => void }> {
  const child = spawn(
    process.execPath,
    [
      "-e",
      "require('http').createServer((q,r)=>r.end('real')).listen(0,'127.0.0.1',function(){console.log(this.address().port)})",
    ],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  const [line] = (await once(child.stdout!, "data")) as [Buffer];
  return { port: Number(line.toString().trim()), stop: () => child.kill() };
}

let stop = () => {};
afterEach(() => stop());

describe("the real network guard", () => {
  it("lets a test reach a server it started itself", async () => {
    const server = http.createServer((_request, response) => response.end("own"));
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    stop = () => server.close();
    const { port } = server.address() as AddressInfo;
    expect(await (await fetch(`http://127.0.0.1:${port}/`)).text()).toBe("own");
  });

  it.each([
    ["fetch", (port: number) => fetch(`http://127.0.0.1:${port}/`).then((answer) => answer.text())],
    [
      "a WebSocket",
      (port: number) =>
        new Promise((resolve, reject) => {
          const socket = new WebSocket(`ws://localhost:${port}/`);
          socket.on("open", resolve);
          socket.on("error", reject);
        }),
    ],
  ])("refuses %s to a port only another process listens on, and reports it", async (_name, reach) => {
    const other = await otherProcessServer();
    stop = other.stop;
    await expect(reach(other.port)).rejects.toThrow();
    expect(takeRefusedConnections()).toEqual([
      expect.stringContaining(`:${other.port}, which no test here listens on`),
    ]);
  });
});
