// Grouping, paging, menu placement and the stored expansion of the conversation sidebar.

export const firstPageRows = 30;
export const morePageRows = 50;
export const projectMenuWidth = 128;
export const conversationMenuWidth = 182;
export const projectMenuHeight = 62;
export const expandedGroupsKey = "korvane.projectConversations.expandedGroups.v1";
const edgeMargin = 8;
const triggerGap = 6;

// Case and accents do not order names; the user's locale does.
const nameCollator = new Intl.Collator(undefined, { sensitivity: "base" });

export function compareProjectNames(a: string, b: string): number {
  return nameCollator.compare(a, b);
}

export function sortProjects<T extends { name: string }>(projects: readonly T[]): T[] {
  return [...projects].sort((a, b) => compareProjectNames(a.name, b.name));
}

type SidebarConversation = { id: string; project_id?: string | null; updated_at?: string };
type SidebarProject = { id: string; name: string };

export type ConversationGroup<C extends SidebarConversation, P extends SidebarProject> = {
  key: string;
  name: string;
  project: P | null;
  conversations: C[];
};

function updatedTime(conversation: SidebarConversation): number {
  const time = Date.parse(conversation.updated_at ?? "");
  return Number.isNaN(time) ? 0 : time;
}

export function groupConversations<C extends SidebarConversation, P extends SidebarProject>(
  conversations: readonly C[],
  projects: readonly P[],
): ConversationGroup<C, P>[] {
  const newestFirst = [...conversations].sort((a, b) => updatedTime(b) - updatedTime(a));
  const known = new Set(projects.map((project) => project.id));
  const unfiled: ConversationGroup<C, P> = {
    key: "unfiled",
    name: "Conversations",
    project: null,
    // A conversation whose project is not listed would otherwise vanish from the sidebar.
    conversations: newestFirst.filter((c) => c.project_id == null || !known.has(c.project_id)),
  };
  const groups = sortProjects(projects).map((project) => ({
    key: project.id,
    name: project.name,
    project,
    conversations: newestFirst.filter((c) => c.project_id === project.id),
  }));
  return [unfiled, ...groups];
}

// How many rows a group shows after the given number of "Load more" presses.
export function shownRowCount(total: number, loadMorePresses: number): number {
  return Math.min(total, firstPageRows + morePageRows * loadMorePresses);
}

export function conversationMenuHeight(projectCount: number): number {
  return 140 + 34 * projectCount;
}

export type TriggerRect = { top: number; bottom: number; right: number };
export type Viewport = { width: number; height: number };
export type MenuPlacement = { left: number; top?: number; bottom?: number; upward: boolean };

// Fixed-position placement of a floating menu next to its trigger; `bottom` is measured from the window's bottom.
export function placeMenu(trigger: TriggerRect, width: number, height: number, viewport: Viewport): MenuPlacement {
  const spaceBelow = viewport.height - trigger.bottom;
  const spaceAbove = trigger.top;
  const upward = spaceBelow < height && spaceAbove > spaceBelow;
  const left = Math.max(edgeMargin, Math.min(trigger.right - width, viewport.width - width - edgeMargin));
  if (upward) {
    const bottom = viewport.height - trigger.top + triggerGap;
    // The top stays at least the margin inside the window.
    const maxBottom = viewport.height - edgeMargin - height;
    return { left, bottom: Math.max(0, Math.min(bottom, maxBottom)), upward };
  }
  const top = Math.min(trigger.bottom + triggerGap, viewport.height - edgeMargin - height);
  return { left, top: Math.max(edgeMargin, top), upward };
}

export function parseExpandedGroups(stored: string | null): Set<string> {
  if (!stored) return new Set();
  try {
    const value: unknown = JSON.parse(stored);
    if (!Array.isArray(value)) return new Set();
    return new Set(value.filter((item): item is string => typeof item === "string"));
  } catch {
    return new Set();
  }
}

export function conversationStatus(
  conversationId: string,
  conversationIdToKey: Record<string, string>,
  statuses: Record<string, string>,
): string | undefined {
  const key = conversationIdToKey[conversationId];
  return (
    (key !== undefined ? statuses[key] : undefined) ??
    statuses[conversationId] ??
    statuses[`conversation:${conversationId}`]
  );
}

// One format per locale: building one costs far more than using it, and the sidebar dates every row on each render.
const shortDateFormats = new Map<string | undefined, Intl.DateTimeFormat>();

export function shortDate(value: string | undefined, locale?: string): string {
  const time = Date.parse(value ?? "");
  if (Number.isNaN(time)) return "";
  let format = shortDateFormats.get(locale);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { month: "short", day: "numeric" });
    shortDateFormats.set(locale, format);
  }
  return format.format(time);
}
