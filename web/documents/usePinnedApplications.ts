// The pinned applications of the active instance.
import { useStore } from "../shared/useStore";
import {
  pinnedApplicationsStore,
  selectPinnedApplications,
  unpinApplication,
  type PinnedApplication,
} from "./pinnedApplicationsStore";

export function usePinnedApplications(): {
  applications: PinnedApplication[];
  unpinApplication: (applicationId: string) => Promise<void>;
} {
  const applications = useStore(pinnedApplicationsStore, selectPinnedApplications);
  return { applications, unpinApplication };
}
