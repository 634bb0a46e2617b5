// The first field of a start screen takes the focus once it can, with any text it keeps selected: what a new
// user types first lands in it and replaces what the last one left.
import { useEffect, useRef, type RefObject } from "react";

export function useFirstFieldFocus(field: RefObject<HTMLInputElement | null>, ready: boolean) {
  // The field may start disabled while the start-up finishes, so the focus is placed once it is enabled.
  const placed = useRef(false);
  useEffect(() => {
    const input = field.current;
    if (!ready || placed.current || !input) return;
    placed.current = true;
    input.focus();
    input.select();
  }, [field, ready]);
}
