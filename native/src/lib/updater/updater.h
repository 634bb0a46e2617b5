#pragma once

#include "base/record_field.h"
#include "lib/updater/app_restarter.h"
#include "lib/updater/updater_config.h"
#include "platform/result.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace korvane::updater {

// A newer version offered by the manifest for this build's platform.
struct UpdateInfo {
    std::string version;
    std::string current_version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;
    std::string signature;
};

// What the page hears of an update, {version, currentVersion, notes, date}
// in that order; its package stays on this side.
struct UpdateInfoView {
    std::string version;
    std::string current_version;
    std::optional<std::string> notes;
    std::optional<std::string> date;

    static constexpr std::string_view record_name = "UpdateInfoView";
    static constexpr auto fields = std::tuple {
        field(&UpdateInfoView::version, "version"),
        field(&UpdateInfoView::current_version, "currentVersion"),
        field(&UpdateInfoView::notes, "notes"),
        field(&UpdateInfoView::date, "date"),
    };
};

UpdateInfoView update_info_view(UpdateInfo const& info);

// Fetches the manifest and answers the update it offers when its version is
// higher than the running one; nothing for the same or a lower version, or
// when the host answers 204.
Result<std::optional<UpdateInfo>, std::string> check_for_update(UpdaterConfig const& config);

// Downloads the package next to the executable, verifies its minisign signature
// with the configured public key, and only then renames it over the executable.
// The signed trusted comment must name the package's file (the last segment
// of its URL) as `file:` and the offered version as `version:`, for example
// "timestamp:1767225600\tfile:korvane-1.8.0-linux-x86_64\tversion:1.8.0".
// On any failure the executable is untouched and the download removed.
Result<void, std::string> download_and_install(UpdaterConfig const& config, UpdateInfo const& update);

// The two steps as the shell's updater commands use them: `check` remembers the
// update it found (and forgets it when a check fails), `download_and_install`
// installs that one. Callable from any
// thread; one install runs at a time.
class Updater {
public:
    Updater(UpdaterConfig config, AppRestarter& restarter);

    Result<std::optional<UpdateInfo>, std::string> check();
    Result<void, std::string> download_and_install();
    Result<void, std::string> restart();

    UpdaterConfig const& config() const { return m_config; }

private:
    UpdaterConfig m_config;
    AppRestarter& m_restarter;
    std::mutex m_mutex;
    std::optional<UpdateInfo> m_pending;
    bool m_installing { false };
};

} // namespace korvane::updater
