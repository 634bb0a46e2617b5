// The modal in which a document's sidebar icon is chosen.
import { PinnedAppIcon } from "../PinnedAppIcon";
import { pinnedIcons } from "./pinnedIcons";

export function PinIconPicker({ onChoose, onClose }: { onChoose: (icon: string) => void; onClose: () => void }) {
  return (
    <div className="pin-icon-picker-backdrop" onClick={onClose}>
      <div
        className="pin-icon-picker"
        role="dialog"
        aria-modal="true"
        aria-label="Choose sidebar icon"
        onClick={(event) => event.stopPropagation()}
      >
        <h2 className="pin-icon-picker-title">Add to sidebar</h2>
        <ul className="pin-icon-picker-list" aria-label="Sidebar icons">
          {pinnedIcons.map((entry) => (
            <li key={entry.id}>
              <button type="button" aria-label={entry.label} title={entry.label} onClick={() => onChoose(entry.id)}>
                <PinnedAppIcon icon={entry.id} size={18} />
              </button>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
