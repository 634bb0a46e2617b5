// Typed wrappers of the file drop commands.
import { invokeCommand } from "../invoke";
import type { CommandArgsOf } from "../commands";

// The caller builds the whole argument object (accessToken, files, scope, destinationPath, instructions, idempotencyKey).
export function createFileDrop(args: CommandArgsOf<"korvane_create_file_drop">) {
  return invokeCommand("korvane_create_file_drop", args);
}

export function readDroppedFiles(paths: string[]) {
  return invokeCommand("korvane_read_dropped_files", { paths });
}

export function fileDropStatus(accessToken: string, batchId: string) {
  return invokeCommand("korvane_file_drop_status", { accessToken, batchId });
}
