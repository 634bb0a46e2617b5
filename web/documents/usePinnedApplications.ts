// The pinned applications of the active instance, read again on every change event.
import { useSyncExternalStore } from "react";
import {
  getPinnedApplications,
  pinnedApplicationsChangedEvent,
  unpinApplication,
  type PinnedApplication,
} from "./pinnedApplications";

function subscribe(onChange: () => void): () => void {
  window.addEventListener(pinnedApplicationsChangedEvent, onChange);
  return () => window.removeEventListener(pinnedApplicationsChangedEvent, onChange);
}

export function usePinnedApplications(): {
  applications: PinnedApplication[];
  unpinApplication: (applicationId: string) => Promise<void>;
} {
  const applications = useSyncExternalStore(subscribe, getPinnedApplications, getPinnedApplications);
  return { applications, unpinApplication };
}
