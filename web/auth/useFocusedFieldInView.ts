// A field of a start screen that takes the focus is scrolled into view whole, with its focus mark: WebKitGTK's
// own scroll on a keyboard focus leaves a field half below the window's edge in the signed-out window, and
// neither engine's counts the mark, which is drawn outside the field (its room is the field's scroll margin).
import { useEffect, type RefObject } from "react";

export function useFocusedFieldInView(form: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const element = form.current;
    if (!element) return;
    const onFocus = (event: FocusEvent) => {
      if (event.target instanceof HTMLElement) event.target.scrollIntoView({ block: "nearest", inline: "nearest" });
    };
    element.addEventListener("focusin", onFocus);
    return () => element.removeEventListener("focusin", onFocus);
  }, [form]);
}
