// One action of a settings store under its busy flag: the flag and the start texts first, the formatted
// error (with any further change) when it fails, and the flag cleared last whatever happened.
import { formatErrorMessage } from "../shared/errorMessage";

type FlagOf<S> = { [K in keyof S]: S[K] extends boolean ? K : never }[keyof S];

export type BusyAction<S> = {
  busy: FlagOf<S>;
  start?: Partial<S>;
  // Set together with the error.
  failure?: Partial<S>;
  onFailure?: (error: unknown) => void;
};

export async function runBusyAction<S extends { error: string }>(
  update: (change: Partial<S>) => void,
  { busy, start = {}, failure = {}, onFailure }: BusyAction<S>,
  action: () => Promise<void>,
): Promise<void> {
  update({ [busy]: true, ...start } as Partial<S>);
  try {
    await action();
  } catch (error) {
    onFailure?.(error);
    update({ ...failure, error: formatErrorMessage(error) } as Partial<S>);
  } finally {
    update({ [busy]: false } as Partial<S>);
  }
}
