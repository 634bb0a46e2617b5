// Under an assistant answer that staged an e-mail: its subject and the way into the composer.
import { Mail } from "lucide-react";
import { draftNoticeSubject } from "./draftRules";

type Activity = { tool?: string; message?: string };

const draftTools = new Set(["composeGmail", "composeOutlook"]);

export function EmailDraftNotice({
  activities,
  onOpen,
}: {
  activities: readonly Activity[] | undefined;
  onOpen: () => void;
}) {
  const activity = activities?.find((candidate) => candidate.tool !== undefined && draftTools.has(candidate.tool));
  if (!activity) return null;
  return (
    <div className="email-draft-notice">
      <Mail size={16} aria-hidden="true" />
      <div className="email-draft-notice-text">
        <p className="email-composer-eyebrow">Subject</p>
        <p>{draftNoticeSubject(activity.message)}</p>
      </div>
      <button type="button" className="auth-button secondary" onClick={onOpen}>
        Open composer
      </button>
    </div>
  );
}
