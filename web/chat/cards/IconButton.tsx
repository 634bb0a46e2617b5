// The small square button of the chat: attach, send, stop, menu triggers, inline confirm and cancel.
import type { ButtonHTMLAttributes, ReactNode } from "react";

export type IconButtonProps = ButtonHTMLAttributes<HTMLButtonElement> & {
  label: string;
  variant?: "default" | "danger";
  children: ReactNode;
};

export function IconButton({
  label,
  variant = "default",
  className,
  children,
  type = "button",
  ...rest
}: IconButtonProps) {
  const classes = ["icon-button", variant === "danger" ? "icon-button--danger" : "", className ?? ""]
    .filter(Boolean)
    .join(" ");
  return (
    <button {...rest} type={type} className={classes} aria-label={label} title={rest.title ?? label}>
      {children}
    </button>
  );
}
