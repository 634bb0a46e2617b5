import { formatErrorMessageWithoutCode } from "../../shared/errorMessage";

// A form state setter, as React gives it.
type SetForm<F> = (next: F | null | ((current: F | null) => F | null)) => void;

// Saves what an inline form holds: an empty text shows `emptyError`, a failed save keeps the form open
// with the error in words (no service code in front), a saved one closes it.
export async function saveInline<F extends { error: string }>(
  form: F | null,
  textOf: (form: F) => string,
  emptyError: string,
  setForm: SetForm<F>,
  save: (text: string, form: F) => unknown,
) {
  if (!form) return;
  const text = textOf(form).trim();
  if (!text) {
    setForm({ ...form, error: emptyError });
    return;
  }
  try {
    await save(text, form);
    setForm(null);
  } catch (error) {
    setForm((current) => (current ? { ...current, error: formatErrorMessageWithoutCode(error) } : current));
  }
}
