import { useEffect, useRef } from "react";
import { manualSignInAddress } from "../shared/errorMessage";
import type { Notice } from "./settingsRecords";

// The notice ends its panel. A new one is scrolled into view, as little as it takes, so that what the user
// caused shows without covering the controls above it.
export function SettingsNotice({ notice }: { notice: Notice }) {
  const slot = useRef<HTMLDivElement>(null);
  const message = notice?.message;
  useEffect(() => {
    if (message) slot.current?.scrollIntoView?.({ block: "nearest" });
  }, [message]);
  return (
    <div ref={slot} className="settings-notice-slot" aria-live="polite">
      {notice ? (
        <div
          className={`settings-notice settings-notice-${notice.kind}`}
          role={notice.kind === "error" ? "alert" : "status"}
        >
          <NoticeText message={notice.message} />
        </div>
      ) : null}
    </div>
  );
}

// A sign-in address the user is asked to open by hand stands apart, so that it can be selected whole.
function NoticeText({ message }: { message: string }) {
  const address = manualSignInAddress(message);
  if (!address) return message;
  return (
    <>
      {message.slice(0, address.start)}
      <span className="settings-notice-address">{message.slice(address.start, address.end)}</span>
      {message.slice(address.end)}
    </>
  );
}
