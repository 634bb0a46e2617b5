// Points the pinned applications at the signed-in user's instance on the server in use, and fills it.
import { useEffect } from "react";
import type { SessionState } from "../shared/session";
import { useSession } from "../shared/useSession";
import { shallowEqual } from "../shared/useStore";
import {
  backfillPinnedApplications,
  pinnedApplicationsInstanceId,
  setPinnedApplicationsInstance,
} from "./pinnedApplicationsStore";

const selectInstance = ({ accessToken, currentUser, configuredBaseUrl }: SessionState) => ({
  accessToken,
  userId: currentUser?.id ?? null,
  configuredBaseUrl,
});

export function usePinnedApplicationsInstance(): void {
  const { accessToken, userId, configuredBaseUrl } = useSession(selectInstance, shallowEqual);
  useEffect(() => {
    if (accessToken && userId && configuredBaseUrl) {
      setPinnedApplicationsInstance(pinnedApplicationsInstanceId(userId, configuredBaseUrl), accessToken);
      // A failed list (an ended session included) leaves the last list shown.
      backfillPinnedApplications().catch((error: unknown) =>
        console.warn("[pinned-apps] loading the pinned applications failed", error),
      );
    } else {
      setPinnedApplicationsInstance(null, accessToken);
    }
  }, [accessToken, userId, configuredBaseUrl]);
}
