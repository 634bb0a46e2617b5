import type { ConnectionStatus } from "../shared/connectionStatus";
import type { UpdateState } from "./autoUpdate";
import "./AppBanners.css";

export type AppBannersProps = {
  autoUpdate: UpdateState;
  autoUpdateError: string;
  connectionStatus: ConnectionStatus;
  onRestartForUpdate: () => void;
  includeConnectionStatus?: boolean;
};

export function AppBanners({
  autoUpdate,
  autoUpdateError,
  connectionStatus,
  onRestartForUpdate,
  includeConnectionStatus = true,
}: AppBannersProps) {
  return (
    <>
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
