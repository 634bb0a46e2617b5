// The bound on a file the page uploads, checked before the file is read.

// The server refuses request bodies over 64 MiB; 1 MiB is left for the form around the file.
export const maxUploadFileBytes = 63 * 1024 * 1024;

export function uploadTooLargeMessage(name: string): string {
  return `"${name}" is larger than ${maxUploadFileBytes / (1024 * 1024)} MiB, the largest file the Korvane server accepts.`;
}

// The file's bytes; a file over the bound is refused from its size, never read.
export async function readUploadBytes(file: Blob & { name: string }): Promise<Uint8Array> {
  if (file.size > maxUploadFileBytes) throw new Error(uploadTooLargeMessage(file.name));
  return new Uint8Array(await file.arrayBuffer());
}
