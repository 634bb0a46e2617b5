// An open pinned application: its document, read by path, shown as a live document under the pin's header.
import { X } from "lucide-react";
import { useState } from "react";
import type { KnowledgeEvent } from "../shared/knowledgeEvent";
import { LiveHtmlDocument } from "./live/LiveHtmlDocument";
import { PinnedAppIcon } from "./PinnedAppIcon";
import type { PinnedApplication } from "./pinnedApplicationsStore";
import { usePinnedDocument } from "./usePinnedDocument";
import "./pinned/PinnedApplicationView.css";

export type PinnedApplicationViewProps = {
  accessToken: string | null;
  application: PinnedApplication;
  knowledgeEvent: KnowledgeEvent | null;
  onClose: () => void;
  onOpenChatConversation: (conversationId: string) => void;
};

export function PinnedApplicationView({
  accessToken,
  application,
  knowledgeEvent,
  onClose,
}: PinnedApplicationViewProps) {
  const { shown, showContent } = usePinnedDocument(accessToken, application, knowledgeEvent);
  const [toolbarHost, setToolbarHost] = useState<HTMLDivElement | null>(null);

  const eventForPin = knowledgeEvent !== null && knowledgeEvent.path === application.path;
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
            onRemoteUpdate={showContent}
          />
        ) : null}
      </div>
    </section>
  );
}
