// The document of an open pinned application: read by path, and read again when it changes elsewhere
// (not through this window's own saves); a failed re-read keeps what is shown.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { windowOrigin } from "../client/constants";
import { readDocumentByPath } from "../client/wrappers/knowledge";
import { coalescedRefetch } from "../shared/coalescedRefetch";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import type { ReaderDocument } from "./documentCommands";
import { healDocumentId, type PinnedApplication } from "./pinnedApplicationsStore";

export type PinnedDocument = { document: ReaderDocument | null; error: string };

type Loaded = PinnedDocument & { key: string };

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" ? message : "";
}

export function usePinnedDocument(
  accessToken: string | null,
  application: PinnedApplication,
  knowledgeEvent: KnowledgeEvent | null,
) {
  const { id, path, documentId } = application;
  const key = `${id}\u0000${path}\u0000${documentId ?? ""}\u0000${accessToken ?? ""}`;
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  useEffect(() => {
    if (!accessToken) return;
    let current = true;
    readDocumentByPath(accessToken, path).then(
      (document) => {
        if (!current) return;
        setLoaded({ key, document, error: "" });
        if (!documentId && typeof document.id === "string" && document.id) healDocumentId(id, document.id);
      },
      (error) => {
        if (current)
          setLoaded({ key, document: null, error: messageOf(error) || "Unable to load this pinned application." });
      },
    );
    return () => {
      current = false;
    };
  }, [key, accessToken, path, id, documentId]);

  const eventId = knowledgeEvent?.event_id ?? knowledgeEvent?.id ?? null;
  const eventForPin = knowledgeEvent !== null && knowledgeEvent.path === path;
  const eventOrigin = (knowledgeEvent?.payload as { origin?: unknown } | null | undefined)?.origin;
  const shownKeyRef = useRef(key);
  useLayoutEffect(() => {
    shownKeyRef.current = key;
  }, [key]);
  // One re-read at a time, however fast the events come; an answer for another pin or token is dropped.
  const [reread] = useState(() => coalescedRefetch<string>());
  useEffect(() => () => reread.cancel(), [reread, key]);
  useEffect(() => {
    if (!eventForPin || eventId === null || !accessToken || eventOrigin === windowOrigin) return;
    reread.request(key, async () => {
      const document = await readDocumentByPath(accessToken, path).catch(() => null);
      if (document && shownKeyRef.current === key) setLoaded({ key, document, error: "" });
    });
    // Only a new event starts a re-read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [eventId]);

  // The live document's own saves and loads, so that a later render shows them.
  const showContent = (content: string, revision: string) =>
    setLoaded((previous) =>
      previous?.document ? { ...previous, document: { ...previous.document, content, revision } } : previous,
    );

  const shown: PinnedDocument | null = loaded?.key === key ? loaded : null;
  return { shown, showContent };
}
