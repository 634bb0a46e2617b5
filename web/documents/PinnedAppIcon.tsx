// Minimal pinned-application icon: one generic mark per icon id. The documents subsystem's icon set replaces it.
import { AppWindow, type LucideProps } from "lucide-react";

export function PinnedAppIcon({ icon, size = 16, strokeWidth = 2 }: { icon: string; size?: number; strokeWidth?: number }) {
  const props: LucideProps = { size, strokeWidth, "aria-hidden": true };
  return <AppWindow {...props} data-icon={icon} />;
}
