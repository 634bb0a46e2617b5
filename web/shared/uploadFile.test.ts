import { describe, expect, it, vi } from "vitest";
import { maxUploadFileBytes, uploadContents } from "./uploadFile";

// A file that only states its size: reading it fails the test.
function sizedFile(name: string, size: number) {
  const arrayBuffer = vi.fn(async () => new Uint8Array(size).buffer);
  return { file: { name, size, arrayBuffer } as unknown as Blob & { name: string }, arrayBuffer };
}

describe("uploadContents", () => {
  it.each([
    ["at the bound", maxUploadFileBytes, true],
    ["one byte over", maxUploadFileBytes + 1, false],
    ["2 GB", 2 * 1024 ** 3, false],
  ])("a file %s is taken when it fits, and never read here", (_, size, fits) => {
    const { file, arrayBuffer } = sizedFile("big.bin", size);
    if (fits) {
      expect(uploadContents(file)).toBe(file);
    } else {
      expect(() => uploadContents(file)).toThrow(
        '"big.bin" is larger than 63 MiB, the largest file the Korvane server accepts.',
      );
    }
    expect(arrayBuffer).not.toHaveBeenCalled();
  });
});
