// Where the desktop program under test is.
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = resolve(fileURLToPath(new URL(".", import.meta.url)), "../..");

export function korvaneBinary(): string {
  const binary = process.env.KORVANE_BINARY ?? resolve(repoRoot, "build/native/korvane");
  if (!existsSync(binary)) throw new Error(`No program at ${binary}; build it or set KORVANE_BINARY.`);
  return binary;
}
