/*
 * Runs a small HTTP server on a loopback port that answers from a table of scripted responses. The
 * accept thread gives each connection a thread of its own, which logs the requested path, waits
 * while that path is held, then copies the response and sends it. The table, the log and the held
 * set share m_mutex, and m_changed wakes both held connections and callers of wait_for_request.
 * The response is looked up after the hold ends, so a test can still change it while a request
 * waits.
 */
#include "fakes/fake_model_hub.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::testing {

namespace {

bool send_all(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        // A client may hang up in mid-answer, as cancelled downloads do. MSG_NOSIGNAL turns that
        // into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The path of the request line "GET <path> HTTP/1.1", or empty.
std::string read_request_path(int fd)
{
    std::string request;
    char chunk[1024];
    // Reads up to the blank line that ends the headers. If the client closes before that, the path
    // is empty, and handle still logs it.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return {};
        request.append(chunk, static_cast<std::size_t>(n));
    }
    auto first = request.find(' ');
    auto second = request.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return {};
    return request.substr(first + 1, second - first - 1);
}

} // namespace

FakeModelHub::FakeModelHub()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so several hubs can run at once; getsockname then
    // reads the choice back for origin.
    address.sin_port = 0;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("fake model hub: cannot listen on loopback");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, because the loop uses the listener and the wake pipe at once.
    m_acceptor = std::thread([this] { accept_loop(); });
}

FakeModelHub::~FakeModelHub()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so that a handler about to wait on m_changed cannot miss the change
        // and sleep on.
        m_stopping = true;
        m_held.clear();
    }
    m_changed.notify_all();
    char byte = 0;
    (void)::write(m_wake[1], &byte, 1);
    m_acceptor.join();
    // With the acceptor joined, no more threads are added. They are joined outside the lock
    // because a handler needs m_mutex to finish.
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto& connection : connections)
        connection.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::string FakeModelHub::origin() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void FakeModelHub::serve(const std::string& path, HubResponse response)
{
    std::lock_guard lock(m_mutex);
    m_responses[path] = std::move(response);
}

// With from "/a", hops 3 and to "/b", the first chain is /a, /chain1/hop1, /chain1/hop2, /b. The
// chain number keeps the steps of separate calls apart. The target gets no answer here and needs
// its own serve call.
void FakeModelHub::serve_redirects(const std::string& from, int hops, const std::string& to)
{
    std::lock_guard lock(m_mutex);
    int chain = ++m_redirect_chains;
    std::string current = from;
    for (int hop = 1; hop <= hops; ++hop) {
        std::string next = hop == hops ? to : "/chain" + std::to_string(chain) + "/hop" + std::to_string(hop);
        HubResponse redirect;
        redirect.status = 302;
        redirect.reason = "Found";
        redirect.headers = { { "Location", next } };
        m_responses[current] = redirect;
        current = next;
    }
}

void FakeModelHub::hold(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_held.insert(path);
}

void FakeModelHub::release(const std::string& path)
{
    {
        std::lock_guard lock(m_mutex);
        m_held.erase(path);
    }
    m_changed.notify_all();
}

bool FakeModelHub::wait_for_request(const std::string& path, std::size_t count)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
        // Counts over the whole log, so requests made before this call count too.
        std::size_t seen = 0;
        for (const auto& requested : m_requests)
            seen += requested == path;
        return seen >= count;
    });
}

std::vector<std::string> FakeModelHub::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeModelHub::accept_loop()
{
    for (;;) {
        pollfd fds[2] = { { m_listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, connection] { handle(connection); });
    }
}

void FakeModelHub::handle(int connection)
{
    std::string path = read_request_path(connection);
    HubResponse response;
    {
        std::unique_lock lock(m_mutex);
        // Logged before the hold, so wait_for_request can confirm that a held request has arrived.
        m_requests.push_back(path);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_stopping || !m_held.contains(path); });
        auto found = m_responses.find(path);
        if (found != m_responses.end()) {
            response = found->second;
        } else {
            response.status = 404;
            response.reason = "Not Found";
            response.body = "Entry not found";
        }
    }

    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.send_length)
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";

    // The length header above states the full body size even when cut_after shortens what is sent:
    // a 10-byte body cut after 4 promises 10 and delivers 4.
    std::size_t body_length = std::min(response.body.size(), response.cut_after.value_or(response.body.size()));
    std::size_t piece = response.piece_size ? response.piece_size : std::max<std::size_t>(body_length, 1);
    bool sent = send_all(connection, head.data(), head.size());
    // Ten bytes in pieces of 4 go out as 4, 4 and 2, with between_pieces called twice. No lock is
    // held here, so that callback may use the hub.
    for (std::size_t offset = 0; sent && offset < body_length; offset += piece) {
        if (offset > 0 && response.between_pieces)
            response.between_pieces();
        sent = send_all(connection, response.body.data() + offset, std::min(piece, body_length - offset));
    }
    ::shutdown(connection, SHUT_WR);
    // Let the client read everything before the socket goes away.
    timeval timeout { 5, 0 };
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char drain[256];
    while (::recv(connection, drain, sizeof drain, 0) > 0) { }
    ::close(connection);
}

} // namespace korvane::testing
