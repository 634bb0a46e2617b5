// The server and speech calls the composer makes.
import { chatAttachmentDelete, chatAttachmentUpload } from "../../client/wrappers/chat";
import { isDesktopRuntime } from "../../client/runtime";
import { uploadFileName } from "../../shared/serviceText";
import { uploadContents } from "../../shared/uploadFile";
import { attachmentContentType } from "../model/attachmentRules";
import type { ChatAttachmentRef } from "../../shared/chatTypes";

export { isDesktopRuntime };

// Async, so that a file refused before it is read (over the bound) fails the promise rather than the caller.
export async function uploadAttachment(accessToken: string, file: File): Promise<ChatAttachmentRef> {
  return chatAttachmentUpload(accessToken, {
    name: uploadFileName(file.name),
    contentType: attachmentContentType(file.name, file.type),
    bytes: uploadContents(file),
  });
}

export function deleteAttachment(accessToken: string, attachment: ChatAttachmentRef): Promise<unknown> {
  return chatAttachmentDelete(accessToken, attachment);
}
