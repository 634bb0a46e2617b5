import type { Notice } from "./settingsRecords";
import { SettingsNotice } from "./SettingsNotice";
import { SlideToggle } from "./SlideToggle";

export type ChatScrollChoice = "stream-in-view" | "snap-to-top";

const toggleSize = { trackWidth: 46, trackHeight: 26, thumb: 20, radius: 6, thumbRadius: 5 };

export function ChatSettingsPanel({
  behavior,
  onChange,
  notice,
}: {
  behavior: ChatScrollChoice;
  onChange: (behavior: ChatScrollChoice) => void;
  notice: Notice;
}) {
  return (
    <section className="settings-panel" aria-label="Chat">
      <h2>Scroll behavior</h2>
      <p className="settings-muted">Choose how the conversation stays positioned while replies stream.</p>
      <div className="settings-toggle-row">
        <SlideToggle
          checked={behavior === "snap-to-top"}
          label="Snap to top"
          size={toggleSize}
          onChange={(on) => onChange(on ? "snap-to-top" : "stream-in-view")}
        />
        <div>
          <strong>Snap to top</strong>
          <small>Pin your latest message while the reply streams.</small>
        </div>
      </div>
      <SettingsNotice notice={notice} />
    </section>
  );
}
