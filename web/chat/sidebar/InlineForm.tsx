// A one-field form inside the sidebar, for naming a new project or renaming a row: Escape cancels.
import { X } from "lucide-react";
import type { FormEvent } from "react";

export function InlineForm(props: {
  label: string;
  placeholder?: string;
  value: string;
  error: string;
  autoFocus?: boolean;
  onChange: (value: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
  disabled: boolean;
}) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <form className="sidebar-inline-form" onSubmit={submit}>
      <div className="sidebar-inline-row">
        <input
          aria-label={props.label}
          placeholder={props.placeholder}
          value={props.value}
          autoFocus={props.autoFocus}
          disabled={props.disabled}
          onChange={(event) => props.onChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Escape") props.onCancel();
          }}
        />
        <button type="submit" className="sidebar-inline-confirm" disabled={props.disabled}>
          Save
        </button>
        <button type="button" className="sidebar-inline-cancel" aria-label="Cancel" onClick={props.onCancel}>
          <X size={14} aria-hidden="true" />
        </button>
      </div>
      {props.error ? (
        <p className="sidebar-inline-error" role="alert">
          {props.error}
        </p>
      ) : null}
    </form>
  );
}
