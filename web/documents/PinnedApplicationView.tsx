// Minimal pinned-application view. The documents subsystem's view replaces it.
import type { KnowledgeEvent } from "../knowledge";
import type { PinnedApplication } from "./pinnedApplications";

export type PinnedApplicationViewProps = {
  accessToken: string | null;
  application: PinnedApplication;
  knowledgeEvent: KnowledgeEvent | null;
  onClose: () => void;
  onOpenChatConversation: (conversationId: string) => void;
};

export function PinnedApplicationView({ application, onClose }: PinnedApplicationViewProps) {
  return (
    <section className="pinned-application-view" aria-label={application.title}>
      <header className="pinned-application-header">
        <h1 className="page-title">{application.title}</h1>
        <button type="button" className="auth-button secondary" onClick={onClose}>
          Close
        </button>
      </header>
    </section>
  );
}
