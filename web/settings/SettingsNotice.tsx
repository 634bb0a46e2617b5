import type { Notice } from "./settingsRecords";

export function SettingsNotice({ notice }: { notice: Notice }) {
  return (
    <div className="settings-notice-slot" aria-live="polite">
      {notice ? (
        <div
          className={`settings-notice settings-notice-${notice.kind}`}
          role={notice.kind === "error" ? "alert" : "status"}
        >
          {notice.message}
        </div>
      ) : null}
    </div>
  );
}
