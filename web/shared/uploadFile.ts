// The bound on a file the page uploads, checked before the file is read.

// The server refuses request bodies over 64 MiB; 1 MiB is left for the form around the file.
export const maxUploadFileBytes = 63 * 1024 * 1024;

export function uploadTooLargeMessage(name: string): string {
  return `"${name}" is larger than ${maxUploadFileBytes / (1024 * 1024)} MiB, the largest file the Korvane server accepts.`;
}

// The file's contents for an upload: the file itself, unread. Reading a large file whole holds the page,
// so it is read only as it is sent (the desktop bridge a piece at a time, the browser by its own upload).
// A file over the bound is refused from its size.
export function uploadContents<F extends Blob & { name: string }>(file: F): F {
  if (file.size > maxUploadFileBytes) throw new Error(uploadTooLargeMessage(file.name));
  return file;
}
