#pragma once

#include "korvane/request.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvane::testing {

// The development server (devserver/, TypeScript) in a process of its own,
// on an ephemeral port with its control API on: `tsx src/main.ts --port 0
// --test` in devserver/ (what `npm exec --workspace devserver -- tsx ...`
// runs), in a process group of its own that the destructor ends.
// Start it from the thread that outlives it (the main thread): the server is
// also told to stop when the thread that started it ends.
class DevServerProcess {
public:
    // Starts the server and waits for its "devserver listening on" line; a
    // server that does not come up fails the current test and gives null.
    static std::unique_ptr<DevServerProcess> start();

    // The one server of this test process, started on first use and ended at exit.
    static DevServerProcess* shared();

    DevServerProcess(DevServerProcess const&) = delete;
    DevServerProcess& operator=(DevServerProcess const&) = delete;
    ~DevServerProcess();

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // origin() + "/v1"
    std::string api_root() const { return origin() + "/v1"; }

private:
    DevServerProcess() = default;

    int m_pid { -1 };
    int m_stdout { -1 };
    std::uint16_t m_port { 0 };
    std::string m_log_path; // its standard error
    std::thread m_drain;
};

// One entry of the server's request log.
struct LoggedRequest {
    std::string method;
    std::string path; // the raw request target, query included
    nlohmann::json headers; // lower-case names
    std::string body; // the bytes exactly as received

    std::optional<std::string> header(std::string_view name) const;
};

// A client of the devserver's control API (under /__control) and of its
// sign-in, for tests that check what reached the server.
class DevServerControl {
public:
    explicit DevServerControl(std::string origin);

    // Back to the seeded workspace, every script and the request log cleared.
    void reset();
    void clear_requests();
    // The request log, oldest first; control calls are not in it.
    std::vector<LoggedRequest> requests() const;
    // A scripted answer: {method, path, status, headers, body | json, times, ...}.
    void script(nlohmann::json const& answer);
    // Waits until `count` answers of scripts with "hold" are held back at once:
    // the requests have reached the server, which has done their work.
    void await_held(std::size_t count);
    // Lets every held answer go; gives how many there were.
    std::size_t release();
    // Signs in through the API and gives the access token ("" on failure).
    std::string sign_in(std::string_view email, std::string_view password);

    // A plain call of the server (for state set-up and checks).
    HttpResponse call(HttpMethod method, std::string_view path, std::optional<std::string> bearer = std::nullopt,
        std::optional<nlohmann::json> body = std::nullopt) const;

private:
    std::string m_origin;
    HttpClient m_client;
};

} // namespace korvane::testing
