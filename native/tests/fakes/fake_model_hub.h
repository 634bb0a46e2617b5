#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvane::testing {

// What the hub answers for one path.
struct HubResponse {
    int status { 200 };
    std::string reason { "OK" };
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Without a length the body ends when the connection closes.
    bool send_length { true };
    // Closes the connection after this many body bytes, whatever the length says.
    std::optional<std::size_t> cut_after;
    // Writes the body in pieces of this size (0: at once).
    std::size_t piece_size { 0 };
    // Called between writing two pieces, on the connection's thread.
    std::function<void()> between_pieces;
};

// A model hub on 127.0.0.1 for download tests: scripted answers per path,
// a log of requested paths, and paths held back until released. Unknown paths
// answer 404. Every answer closes its connection.
class FakeModelHub {
public:
    FakeModelHub();
    ~FakeModelHub();
    FakeModelHub(const FakeModelHub&) = delete;
    FakeModelHub& operator=(const FakeModelHub&) = delete;

    // "http://127.0.0.1:<port>".
    std::string origin() const;

    void serve(const std::string& path, HubResponse response);
    // `from` answers a chain of `hops` redirects in all that ends at `to`.
    void serve_redirects(const std::string& from, int hops, const std::string& to);

    // Requests for `path` wait before their answer until `release`.
    void hold(const std::string& path);
    void release(const std::string& path);
    // Waits until `path` has been requested `count` times; false after 10 s.
    bool wait_for_request(const std::string& path, std::size_t count = 1);

    // Paths requested so far, in arrival order.
    std::vector<std::string> requests() const;

private:
    void accept_loop();
    void handle(int connection);

    int m_listener { -1 };
    int m_wake[2] { -1, -1 };
    int m_port { 0 };
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, HubResponse> m_responses;
    std::set<std::string> m_held;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_connections;
    bool m_stopping { false };
    int m_redirect_chains { 0 };
};

} // namespace korvane::testing
