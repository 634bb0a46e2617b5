// Minimal pinned-applications store: the list of the active instance, loaded from the server.
// The documents subsystem's store (migration of the old local list, pin and unpin) replaces it.
import { pinnedAppsDelete, pinnedAppsList } from "../client/areaCommands";

export type PinnedApplication = { id: string; title: string; icon: string; path?: string; document_id?: string | null };

export const pinnedApplicationsChangedEvent = "korvane:pinned-applications-changed";

let instance: { id: string; accessToken: string | null } | null = null;
let applications: PinnedApplication[] = [];

export function getPinnedApplications(): PinnedApplication[] {
  return applications;
}

function notify(): void {
  if (typeof window !== "undefined") window.dispatchEvent(new Event(pinnedApplicationsChangedEvent));
}

export function setPinnedApplicationsInstance(instanceId: string | null, accessToken: string | null): void {
  if (instanceId === null) {
    instance = null;
    applications = [];
  } else {
    if (instance?.id !== instanceId) applications = [];
    instance = { id: instanceId, accessToken };
  }
  notify();
}

export async function backfillPinnedApplications(): Promise<void> {
  const current = instance;
  if (!current?.accessToken) return;
  try {
    const list = await pinnedAppsList(current.accessToken);
    if (instance !== current) return;
    applications = Array.isArray(list) ? list : [];
    notify();
  } catch (error) {
    console.warn("[korvane:pinned-applications] unable to load pinned applications", error);
  }
}

export async function unpinApplication(applicationId: string): Promise<void> {
  const current = instance;
  const index = applications.findIndex((app) => app.id === applicationId);
  if (!current?.accessToken || index < 0) return;
  const removed = applications[index]!;
  applications = applications.filter((app) => app.id !== applicationId);
  notify();
  try {
    await pinnedAppsDelete(current.accessToken, applicationId);
  } catch (error) {
    // Put it back where it was.
    if (instance === current) {
      applications = [...applications.slice(0, index), removed, ...applications.slice(index)];
      notify();
    }
    throw error;
  }
}
