// The line icon of a pinned application's icon id; unknown ids show the dashboard icon.
import { pinnedIconEntry } from "./pinned/pinnedIcons";

export function PinnedAppIcon({
  icon,
  size = 16,
  strokeWidth = 2,
}: {
  icon: string;
  size?: number;
  strokeWidth?: number;
}) {
  const { Icon, id } = pinnedIconEntry(icon);
  return <Icon size={size} strokeWidth={strokeWidth} aria-hidden data-icon={id} />;
}
