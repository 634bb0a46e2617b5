import { X } from "lucide-react";
import type { ConnectionStatus } from "../shared/connectionStatus";
import { dismissOpenFailure, shellStore, type ShellState } from "../shared/shellStore";
import { shallowEqual, useStore } from "../shared/useStore";
import { restartForUpdate, type UpdateState } from "./autoUpdate";
import "./AppBanners.css";

// The update state and its restart come from the shell store unless given.
export type AppBannersProps = {
  autoUpdate?: UpdateState;
  autoUpdateError?: string;
  connectionStatus: ConnectionStatus;
  onRestartForUpdate?: () => void;
  includeConnectionStatus?: boolean;
};

const selectUpdate = ({ update, updateError }: ShellState) => ({ update, updateError });
const selectOpenFailure = (state: ShellState) => state.openFailure;

export function AppBanners({ connectionStatus, includeConnectionStatus = true, ...given }: AppBannersProps) {
  const stored = useStore(shellStore, selectUpdate, shallowEqual);
  const autoUpdate = given.autoUpdate ?? stored.update;
  const autoUpdateError = given.autoUpdateError ?? stored.updateError;
  const onRestartForUpdate = given.onRestartForUpdate ?? restartForUpdate;
  const openFailure = useStore(shellStore, selectOpenFailure);
  return (
    <>
      {openFailure ? (
        <div className="open-failure-banner" role="alert">
          <span>{openFailure}</span>
          <button type="button" className="open-failure-dismiss" aria-label="Dismiss" onClick={dismissOpenFailure}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      ) : null}
      {autoUpdate.installing ? (
        <div className="update-restart-banner" role="status" aria-live="polite">
          <div>
            <strong>Installing update</strong>
            <span>Korvane is installing the latest version. The app may close briefly to finish the update.</span>
          </div>
        </div>
      ) : null}
      {autoUpdate.readyForRestart ? (
        <div className="update-restart-banner" role="status" aria-live="polite">
          <div>
            <strong>Update ready</strong>
            <span>{autoUpdateError || "Restart Korvane to finish installing the latest version."}</span>
          </div>
          <button type="button" className="update-restart-button" onClick={onRestartForUpdate}>
            Restart to update
          </button>
        </div>
      ) : null}
      {includeConnectionStatus && connectionStatus?.state === "reconnecting" ? (
        <div className="connection-lost-banner" role="status" aria-live="polite">
          {`Connection Lost, trying to reconnect in ${connectionStatus.retryInSeconds ?? 0}s`}
        </div>
      ) : null}
    </>
  );
}
