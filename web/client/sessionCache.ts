// The session restored on this page load, per runtime name. Changing the server drops the current
// runtime's entry, so that a session restored against one server is never reused for another.
export const restoredSessionCache: Record<string, unknown> = {};
