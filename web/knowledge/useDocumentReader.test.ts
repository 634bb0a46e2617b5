import { afterEach, describe, expect, it } from "vitest";
import { endSession, sessionStore } from "../shared/session";
import { dismissOpenFailure, shellStore } from "../shared/shellStore";
import { closedDocumentReader, documentReaderStore } from "./useDocumentReader";

describe("the page's document reader", () => {
  it("closes and forgets the readers kept per chat when the session ends", () => {
    const open = { ...closedDocumentReader, status: "ready" as const, path: "/notes/a.md" };
    documentReaderStore.updateStoredDocumentReader("local:1", open);
    documentReaderStore.setDocumentReader(open);
    endSession();
    expect(documentReaderStore.getSnapshot()).toEqual(closedDocumentReader);
    expect(documentReaderStore.storedReaders.size).toBe(0);
  });

  it("puts a refused outside link in the dismissable banner of failed opens, leaving the error line empty", async () => {
    await documentReaderStore.openSource({ kind: "web", url: "file:///etc/passwd" });
    expect(shellStore.getSnapshot().openFailure).toBe("This citation cannot be opened in Korvane.");
    expect(sessionStore.getSnapshot().appError).toBe("");
  });
});

afterEach(() => dismissOpenFailure());
