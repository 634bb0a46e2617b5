import logoUrl from "./korvane-logo.png";
import "./BrandMark.css";

export function BrandMark({ className }: { className?: string }) {
  return (
    <div className={className ? `brand-mark ${className}` : "brand-mark"} aria-label="Korvane" role="img">
      <img src={logoUrl} alt="" />
    </div>
  );
}
