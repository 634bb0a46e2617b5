// The busy label of the sign-in and connect buttons: the text and three bouncing dots.
import "./LoadingLabel.css";

export function LoadingLabel({ label }: { label: string }) {
  return (
    <span className="button-loading-label">
      {label}
      <span className="typing-dots button-loading-dots" aria-hidden="true">
        <span />
        <span />
        <span />
      </span>
    </span>
  );
}
