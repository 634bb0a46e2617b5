// Keys as the page's keyboard handlers read them.

// WebKitGTK reports Shift+Tab under X11 with the key "Unidentified" (the ISO_Left_Tab key symbol has no
// name in its key table) and the code "Tab"; either field names the key.
export function isTabKey(event: Pick<KeyboardEvent, "key" | "code">): boolean {
  return event.key === "Tab" || event.code === "Tab";
}
