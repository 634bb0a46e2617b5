// Where the desktop program under test is.
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");

export function korvaneBinary(): string {
  const binary = process.env.KORVANE_BINARY ?? resolve(repoRoot, "build/native/korvane");
  if (!existsSync(binary)) throw new Error(`No program at ${binary}; build it or set KORVANE_BINARY.`);
  return binary;
}

// An environment whose configuration, data (the page's local storage, the
// keyrings) and cache folders are fresh: nothing of an earlier run leaks in.
export function freshEnvironment(label: string): { env: NodeJS.ProcessEnv; config: string } {
  const home = mkdtempSync(join(tmpdir(), `korvane-${label}-`));
  const config = join(home, "config");
  return {
    env: {
      ...process.env,
      XDG_CONFIG_HOME: config,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
    },
    config,
  };
}
