// Typed wrappers of the pinned applications commands.
import { invokeCommand } from "../invoke";

export function pinnedAppsList(accessToken: string) {
  return invokeCommand("korvane_pinned_apps_list", { accessToken });
}

export function pinnedAppsUpsert(
  accessToken: string,
  documentId: string | null | undefined,
  path: string,
  title: string,
  icon: string,
  position?: number | null,
) {
  return invokeCommand("korvane_pinned_apps_upsert", { accessToken, documentId, path, title, icon, position });
}

export function pinnedAppsDelete(accessToken: string, id: string) {
  return invokeCommand("korvane_pinned_apps_delete", { accessToken, id });
}
