#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::testing {

// A request as it reached the server.
struct RecordedRequest {
    std::string method;
    std::string target; // the request target exactly as sent
    std::vector<std::pair<std::string, std::string>> headers; // values without surrounding white space
    std::string head; // the raw request head, up to and with the blank line
    std::string body;
    std::size_t connection { 0 }; // 1 for the first connection accepted, 2 for the next, ...

    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

// What the server does with one request.
struct Answer {
    enum class Fault {
        None,
        NeverAnswer, // read the request, then say nothing until the client goes
        StallMidBody, // send the head and `body_bytes_before_fault` bytes, then wait
        DropMidBody, // send the head and `body_bytes_before_fault` bytes, then close
        CloseWithoutAnswer, // read the request and close the connection
    };

    int status { 200 };
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Fault fault { Fault::None };
    std::size_t body_bytes_before_fault { 0 };
    // Runs before the answer goes out (for example waiting on a gate).
    std::function<void()> before_answer;
    // When set, the body goes out in pieces of `piece_bytes`, this running
    // after each with the body bytes sent so far: by returning late it
    // throttles the answer.
    std::function<void(std::size_t body_bytes_sent)> body_pace;
    std::size_t piece_bytes { 16 * 1024 };
    bool close_after { false };
    // Content-Length is added unless `headers` has one or a Transfer-Encoding.
    bool add_content_length { true };

    static Answer json(int status, std::string body);
    static Answer text(int status, std::string body, std::string content_type = "text/plain");
    static Answer empty(int status);
};

// An HTTP/1.1 server on 127.0.0.1 at a free port, in this process, that
// answers each request by a handler, keeps connections alive, and logs every
// request and answer. For tests and benchmarks that need exact faults.
class LoopbackServer {
public:
    using Handler = std::function<Answer(RecordedRequest const&)>;

    explicit LoopbackServer(Handler handler = {});
    LoopbackServer(LoopbackServer const&) = delete;
    LoopbackServer& operator=(LoopbackServer const&) = delete;
    // Ends every connection (stalled ones too) and joins the threads.
    ~LoopbackServer();

    std::uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;

    void set_handler(Handler handler);
    // Runs after each piece of a request body arrives, with the body bytes read
    // so far; by returning late it throttles or stalls the upload.
    void set_body_pace(std::function<void(std::size_t body_bytes_read)> pace);

    std::vector<RecordedRequest> requests() const;
    // Waits until at least `count` requests arrived.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // "received <target>" and "answered <target>" in the order they happened.
    std::vector<std::string> events() const;
    std::size_t connections_accepted() const;
    // Leaves the log empty.
    void clear_log();

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::uint16_t m_port { 0 };
};

// A one-way gate: wait() blocks until open() has been called.
class Gate {
public:
    void open();
    void wait();
    bool wait_for(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open { false };
};

} // namespace korvane::testing
