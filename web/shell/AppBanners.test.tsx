import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ConnectionStatus } from "../shared/connectionStatus";
import { AppBanners } from "./AppBanners";

const idle = { installing: false, readyForRestart: false };
const installing = { installing: true, readyForRestart: false };
const ready = { installing: false, readyForRestart: true };

describe("AppBanners", () => {
  it.each<[string, typeof idle, string, ConnectionStatus, boolean, string[]]>([
    ["nothing to say", idle, "", null, true, []],
    ["connected", idle, "", { state: "connected" }, true, []],
    [
      "installing",
      installing,
      "",
      null,
      true,
      ["Installing updateKorvane is installing the latest version. The app may close briefly to finish the update."],
    ],
    [
      "ready",
      ready,
      "",
      null,
      true,
      ["Update readyRestart Korvane to finish installing the latest version.Restart to update"],
    ],
    [
      "ready after a failed restart",
      ready,
      "Korvane could not restart automatically. Quit and reopen the app to finish updating.",
      null,
      true,
      [
        "Update readyKorvane could not restart automatically. Quit and reopen the app to finish updating.Restart to update",
      ],
    ],
    [
      "reconnecting",
      idle,
      "",
      { state: "reconnecting", retryInSeconds: 12 },
      true,
      ["Connection Lost, trying to reconnect in 12s"],
    ],
    [
      "reconnecting without a count",
      idle,
      "",
      { state: "reconnecting" },
      true,
      ["Connection Lost, trying to reconnect in 0s"],
    ],
    ["reconnecting, connection banner left out", idle, "", { state: "reconnecting", retryInSeconds: 3 }, false, []],
    [
      "installing while reconnecting",
      installing,
      "",
      { state: "reconnecting", retryInSeconds: 5 },
      true,
      [
        "Installing updateKorvane is installing the latest version. The app may close briefly to finish the update.",
        "Connection Lost, trying to reconnect in 5s",
      ],
    ],
  ])("%s", (_name, autoUpdate, autoUpdateError, connectionStatus, includeConnectionStatus, texts) => {
    render(
      <AppBanners
        autoUpdate={autoUpdate}
        autoUpdateError={autoUpdateError}
        connectionStatus={connectionStatus}
        onRestartForUpdate={() => {}}
        includeConnectionStatus={includeConnectionStatus}
      />,
    );
    const banners = screen.queryAllByRole("status");
    expect(banners.map((banner) => banner.textContent)).toEqual(texts);
    for (const banner of banners) expect(banner).toHaveAttribute("aria-live", "polite");
  });

  it("restarts from the ready banner", () => {
    const restart = vi.fn();
    render(<AppBanners autoUpdate={ready} autoUpdateError="" connectionStatus={null} onRestartForUpdate={restart} />);
    fireEvent.click(screen.getByRole("button", { name: "Restart to update" }));
    expect(restart).toHaveBeenCalledTimes(1);
  });
});
