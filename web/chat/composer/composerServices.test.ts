import { describe, expect, it, vi } from "vitest";
import { chatAttachmentUpload } from "../../client/wrappers/chat";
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
