// An open pinned application: its document, read by path, shown as a live document under the pin's header.
import { X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { coalescedRefetch } from "../shared/coalescedRefetch";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import type { ReaderDocument } from "./documentCommands";
import { useDocumentCommands } from "./useDocumentCommands";
import { LiveHtmlDocument } from "./live/LiveHtmlDocument";
import { PinnedAppIcon } from "./PinnedAppIcon";
import { healDocumentId, type PinnedApplication } from "./pinnedApplicationsStore";
import "./pinned/PinnedApplicationView.css";

export type PinnedApplicationViewProps = {
  accessToken: string | null;
  application: PinnedApplication;
  knowledgeEvent: KnowledgeEvent | null;
  onClose: () => void;
  onOpenChatConversation: (conversationId: string) => void;
};

type Loaded = { key: string; document: ReaderDocument | null; error: string };

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" ? message : "";
}

export function PinnedApplicationView({
  accessToken,
  application,
  knowledgeEvent,
  onClose,
}: PinnedApplicationViewProps) {
  const commands = useDocumentCommands();
  const { id, path, documentId } = application;
  const key = `${id}\u0000${path}\u0000${documentId ?? ""}\u0000${accessToken ?? ""}`;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [toolbarHost, setToolbarHost] = useState<HTMLDivElement | null>(null);

  useEffect(() => {
    if (!accessToken) return;
    let current = true;
    commands.readDocumentByPath(accessToken, path).then(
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
  }, [key, accessToken, path, id, documentId, commands]);

  // Changes made elsewhere (not this window's own saves) are read again; a failed re-read keeps what is shown.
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
    if (!eventForPin || eventId === null || !accessToken || eventOrigin === commands.windowOrigin) return;
    reread.request(key, async () => {
      const document = await commands.readDocumentByPath(accessToken, path).catch(() => null);
      if (document && shownKeyRef.current === key) setLoaded({ key, document, error: "" });
    });
    // Only a new event starts a re-read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [eventId]);

  const shown = loaded?.key === key ? loaded : null;
  const source = eventForPin ? (knowledgeEvent?.payload?.source ?? null) : null;
  const body = !accessToken ? "Sign in to view this pinned application." : !shown ? "Loading…" : shown.error || null;

  return (
    <section className="pinned-application-view" aria-label={application.title}>
      <header className="pinned-application-header">
        <PinnedAppIcon icon={application.icon} size={18} />
        <h1 className="pinned-application-title">{application.title}</h1>
        {shown?.document ? (
          <div
            className="pinned-application-toolbar"
            role="group"
            aria-label="HTML document controls"
            ref={setToolbarHost}
          />
        ) : null}
        <button
          type="button"
          className="pinned-application-close"
          aria-label="Close pinned application"
          onClick={onClose}
        >
          <X size={16} aria-hidden />
        </button>
      </header>
      <div className="pinned-application-body">
        {body !== null ? (
          <p className={shown?.error ? "pinned-application-error" : "pinned-application-status"}>{body}</p>
        ) : shown?.document ? (
          <LiveHtmlDocument
            accessToken={accessToken}
            document={shown.document}
            lastKnowledgeEventSource={source}
            toolbarHost={toolbarHost}
            onRemoteUpdate={(content, revision) =>
              setLoaded((previous) =>
                previous?.document ? { ...previous, document: { ...previous.document, content, revision } } : previous,
              )
            }
          />
        ) : null}
      </div>
    </section>
  );
}
