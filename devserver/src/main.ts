// Command line: tsx src/main.ts [--port N] [--host H] [--test] [--state-file PATH]

import { StateFileInUse } from "./persistence/lock.js";
import { startDevServer } from "./server.js";

interface Args {
  port: number;
  host: string;
  test: boolean;
  stateFile?: string;
}

function parseArgs(argv: string[]): Args {
  const args: Args = { port: 8000, host: "127.0.0.1", test: false };
  for (let index = 0; index < argv.length; index += 1) {
    const arg = argv[index]!;
    const value = () => {
      const next = argv[++index];
      if (next === undefined) throw new Error(`${arg} needs a value`);
      return next;
    };
    if (arg === "--port") {
      const port = Number(value());
      if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error("--port must be 0 to 65535");
      args.port = port;
    } else if (arg === "--host") {
      args.host = value();
    } else if (arg === "--test") {
      args.test = true;
    } else if (arg === "--state-file") {
      args.stateFile = value();
    } else if (arg === "--help" || arg === "-h") {
      console.log("usage: devserver [--port N] [--host HOST] [--test] [--state-file PATH]");
      process.exit(0);
    } else {
      throw new Error(`unknown argument ${arg}`);
    }
  }
  return args;
}

async function main(): Promise<void> {
  let args: Args;
  try {
    args = parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(`devserver: ${(error as Error).message}`);
    process.exit(2);
  }
  const server = await startDevServer(args);
  // Tests read the port from this exact line.
  console.log(`devserver listening on ${server.url}`);
  if (args.test) console.log(`devserver: test control API at ${server.url}/__control/`);
  const stop = () => {
    server.close().then(
      () => process.exit(0),
      () => process.exit(1),
    );
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((error: unknown) => {
  if (error instanceof StateFileInUse) console.error(`devserver: ${error.message}`);
  else console.error("devserver: failed to start:", error);
  process.exit(1);
});
