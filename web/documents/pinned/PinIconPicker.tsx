// The modal in which a document's sidebar icon is chosen.
import { ModalFrame } from "../../shared/ModalFrame";
import { PinnedAppIcon } from "../PinnedAppIcon";
import { pinnedIcons } from "./pinnedIcons";

export function PinIconPicker({ onChoose, onClose }: { onChoose: (icon: string) => void; onClose: () => void }) {
  return (
    <ModalFrame
      backdropClassName="pin-icon-picker-backdrop"
      className="pin-icon-picker"
      ariaLabel="Choose sidebar icon"
      onCancel={onClose}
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
    </ModalFrame>
  );
}
