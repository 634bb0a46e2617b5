// The mark beside a conversation that is streaming, failed, or has a response not yet seen.
import { AlertCircle, Loader2 } from "lucide-react";

export function StatusMark({ status }: { status: string | undefined }) {
  if (status === "streaming") {
    return (
      <span className="conversation-status streaming" role="img" aria-label="Chat is streaming" title="Streaming">
        <Loader2 size={12} aria-hidden="true" />
      </span>
    );
  }
  if (status === "error") {
    return (
      <span className="conversation-status error" role="img" aria-label="Chat has an error" title="Error">
        <AlertCircle size={12} aria-hidden="true" />
      </span>
    );
  }
  if (status === "done-unread") {
    return (
      <span
        className="conversation-status unread"
        role="img"
        aria-label="Chat has new completed response"
        title="New response"
      />
    );
  }
  return null;
}
