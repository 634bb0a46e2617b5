// The inline form that names a secret folder, when it is created and when it is renamed.
import { useId, type FormEvent } from "react";

export type FolderNameFormProps = {
  name: string;
  error: string;
  submitLabel: string;
  onChange: (name: string) => void;
  onSubmit: (event: FormEvent) => void;
  onCancel: () => void;
};

export function FolderNameForm(props: FolderNameFormProps) {
  const fieldId = useId();
  return (
    <form className="file-area-name-form" onSubmit={props.onSubmit}>
      <label htmlFor={fieldId}>Folder name</label>
      <input id={fieldId} autoFocus value={props.name} onChange={(event) => props.onChange(event.target.value)} />
      <button type="submit" className="primary-button">
        {props.submitLabel}
      </button>
      <button type="button" className="secondary-button" onClick={props.onCancel}>
        Cancel
      </button>
      {props.error ? <p role="alert">{props.error}</p> : null}
    </form>
  );
}
