// Pure rules of the signed-in layout: pane bounds, the screen shown for a path, avatar and role rules.

export const railWidth = 58;
export const sidebarMinWidth = 325;
export const sidebarMaxWidth = 500;
export const sidebarDefaultWidth = 275;
export const roomRightOfSidebar = 520;
export const rightPaneMinWidth = 280;
export const rightPaneMaxWidth = 900;
export const rightPaneDefaultWidth = 360;
export const roomLeftOfRightPane = 420;

export const sidebarWidthStorageKey = "korvane.chatSidebarWidth";
export const sidebarWidthFallbackStorageKey = "korvane.sidebarWidth";
export const rightPaneWidthStorageKey = "korvane.documentReaderWidth";

function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high);
}

export function clampSidebarWidth(width: number): number {
  return clamp(width, sidebarMinWidth, sidebarMaxWidth);
}

export function sidebarWidthForClientX(clientX: number, innerWidth: number): number {
  const upper = Math.min(sidebarMaxWidth, Math.max(sidebarMinWidth, innerWidth - roomRightOfSidebar));
  return clamp(clientX, sidebarMinWidth, upper);
}

export function rightPaneWidthForClientX(clientX: number, innerWidth: number): number {
  const upper = Math.min(rightPaneMaxWidth, Math.max(rightPaneMinWidth, innerWidth - roomLeftOfRightPane));
  return clamp(innerWidth - clientX, rightPaneMinWidth, upper);
}

// A stored pane width: the decimal text of a finite number, else nothing.
export function parseStoredWidth(text: string | null): number | null {
  if (text === null || text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

const dashboardPrefix = "/dashboard/";

// The id in "/dashboard/<id>", URI-decoded. An id that does not decode (such as "%E0") is kept as it
// stands and marked, so that it names no pinned application and the layout leads back to the chat,
// instead of failing to render.
export type DashboardPath = { id: string; decodable: boolean };

export function dashboardPathOf(pathname: string): DashboardPath | null {
  if (!pathname.startsWith(dashboardPrefix) || pathname.length === dashboardPrefix.length) return null;
  const raw = pathname.slice(dashboardPrefix.length);
  try {
    return { id: decodeURIComponent(raw), decodable: true };
  } catch {
    return { id: raw, decodable: false };
  }
}

export type ScreenInputs<App extends { id: string }> = {
  pathname: string;
  applications: readonly App[];
  readerStatus: string;
  composerStatus: string | null;
};

export type ScreenChoice<App> = {
  dashboardId: string | null;
  activeApplication: App | null;
  isFilesRoute: boolean;
  isAdminRoute: boolean;
  showComposer: boolean;
  showReader: boolean;
  // Rail mode: files, admin, or an open pinned application.
  railMode: boolean;
  // The dashboard id names no pinned application: lead back to "/chat".
  redirectToChat: boolean;
};

export function chooseScreen<App extends { id: string }>(inputs: ScreenInputs<App>): ScreenChoice<App> {
  const dashboard = dashboardPathOf(inputs.pathname);
  const dashboardId = dashboard?.id ?? null;
  const activeApplication =
    dashboard?.decodable === true ? (inputs.applications.find((app) => app.id === dashboard.id) ?? null) : null;
  const isFilesRoute = inputs.pathname === "/files";
  const isAdminRoute = inputs.pathname === "/admin";
  const chatArea = !isFilesRoute && !isAdminRoute && activeApplication === null;
  const showComposer = chatArea && inputs.composerStatus !== null && inputs.composerStatus !== "closed";
  const showReader = chatArea && !showComposer && inputs.readerStatus !== "closed";
  return {
    dashboardId,
    activeApplication,
    isFilesRoute,
    isAdminRoute,
    showComposer,
    showReader,
    railMode: !chatArea,
    redirectToChat: dashboardId !== null && activeApplication === null,
  };
}

export function avatarInitial(displayName: string): string {
  const trimmed = displayName.trim();
  return trimmed ? Array.from(trimmed)[0]!.toUpperCase() : "U";
}

export function canManageUsers(role: string | null | undefined): boolean {
  return role === "admin" || role === "super_admin";
}
