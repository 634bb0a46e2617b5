import { describe, expect, it, vi } from "vitest";
import { chatAttachmentUpload } from "../../client/wrappers/chat";
import { maxUploadFileBytes, uploadTooLargeMessage } from "../../shared/uploadFile";
import { uploadAttachment } from "./composerServices";

vi.mock("../../client/wrappers/chat", () => ({
  chatAttachmentUpload: vi.fn(async () => ({ id: "a1", status: "ready" })),
  chatAttachmentDelete: vi.fn(),
}));

describe("uploadAttachment", () => {
  it("sends the file name without control characters", async () => {
    await uploadAttachment("token", new File(["x"], "invoice\u202Egnp.exe.md"));
    expect(chatAttachmentUpload).toHaveBeenCalledWith("token", expect.objectContaining({ name: "invoicegnp.exe.md" }));
  });
});

describe("uploadAttachment of a file over the bound", () => {
  it("fails its promise, so the chip that waits on it settles", async () => {
    const file = new File(["x"], "over.md");
    Object.defineProperty(file, "size", { value: maxUploadFileBytes + 1 });
    let upload: Promise<unknown> | undefined;
    expect(() => (upload = uploadAttachment("token", file))).not.toThrow();
    await expect(upload).rejects.toThrow(uploadTooLargeMessage("over.md"));
  });
});
