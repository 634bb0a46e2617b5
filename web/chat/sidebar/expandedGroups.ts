// Which project groups the user opened, kept across reloads in local storage.
import { expandedGroupsKey, parseExpandedGroups } from "./sidebarRules";

export function readExpanded(): Set<string> {
  try {
    return parseExpandedGroups(window.localStorage.getItem(expandedGroupsKey));
  } catch {
    return new Set();
  }
}

export function writeExpanded(groups: Set<string>) {
  try {
    window.localStorage.setItem(expandedGroupsKey, JSON.stringify([...groups]));
  } catch {
    // Storage may be full or blocked; the expansion then lasts for this page only.
  }
}
