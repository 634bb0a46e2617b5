import type { CSSProperties } from "react";

export type SlideToggleSize = {
  trackWidth: number;
  trackHeight: number;
  thumb: number;
  inset: number;
  radius: number;
  thumbRadius: number;
};

const defaultSize: SlideToggleSize = {
  trackWidth: 36,
  trackHeight: 20,
  thumb: 14,
  inset: 2,
  radius: 5,
  thumbRadius: 4,
};

export type SlideToggleProps = {
  checked: boolean;
  label: string;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
  size?: Partial<SlideToggleSize>;
};

export function SlideToggle({ checked, label, disabled = false, onChange, size }: SlideToggleProps) {
  const s = { ...defaultSize, ...size };
  const track: CSSProperties = { width: s.trackWidth, height: s.trackHeight, borderRadius: s.radius };
  // The thumb is centred vertically; its inset from the sides is fixed.
  const offset = checked ? s.trackWidth - s.thumb - s.inset : s.inset;
  const thumb: CSSProperties = {
    width: s.thumb,
    height: s.thumb,
    borderRadius: s.thumbRadius,
    top: (s.trackHeight - s.thumb) / 2,
    left: offset,
  };
  return (
    <button
      type="button"
      className={`slide-toggle${checked ? " checked" : ""}`}
      aria-pressed={checked}
      aria-label={label}
      disabled={disabled}
      style={track}
      onClick={() => onChange(!checked)}
    >
      <span className="slide-toggle-thumb" style={thumb} aria-hidden="true" />
    </button>
  );
}
