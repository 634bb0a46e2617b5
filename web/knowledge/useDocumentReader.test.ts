import { describe, expect, it } from "vitest";
import { endSession } from "../shared/session";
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
});
