#include "support/loopback_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace korvane::testing {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return out;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string reason_phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool send_all(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    std::string wanted = lower(name);
    for (auto const& [key, value] : headers) {
        if (lower(key) == wanted)
            return value;
    }
    return std::nullopt;
}

Answer Answer::json(int status, std::string body)
{
    Answer answer;
    answer.status = status;
    answer.headers = { { "Content-Type", "application/json" } };
    answer.body = std::move(body);
    return answer;
}

Answer Answer::text(int status, std::string body, std::string content_type)
{
    Answer answer;
    answer.status = status;
    answer.headers = { { "Content-Type", std::move(content_type) } };
    answer.body = std::move(body);
    return answer;
}

Answer Answer::empty(int status)
{
    Answer answer;
    answer.status = status;
    return answer;
}

struct LoopbackServer::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Handler handler;
    std::function<void(std::size_t)> body_pace;
    std::vector<RecordedRequest> requests;
    std::vector<std::string> events;
    std::size_t connections { 0 };
    std::vector<int> open_sockets;
    std::thread acceptor;
    std::vector<std::thread> threads;
    bool stopping { false };
    int listen_fd { -1 };
    int wake_read { -1 };
    int wake_write { -1 };

    // Waits until `fd` can be read or the server stops; false when stopping.
    bool wait_readable(int fd) const
    {
        pollfd fds[2] = { { fd, POLLIN, 0 }, { wake_read, POLLIN, 0 } };
        while (true) {
            int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || (fds[1].revents & POLLIN))
                return false;
            return true;
        }
    }

    void log(std::string event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }

    void serve(int fd, std::size_t connection);
};

void LoopbackServer::State::serve(int fd, std::size_t connection)
{
    std::string buffer;
    char chunk[65536];
    auto read_more = [&]() {
        if (!wait_readable(fd))
            return false;
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    };

    while (true) {
        std::size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!read_more())
                return;
        }
        RecordedRequest request;
        request.connection = connection;
        request.head = buffer.substr(0, head_end + 4);
        std::string_view head(request.head);
        std::size_t line_end = head.find("\r\n");
        std::string_view request_line = head.substr(0, line_end);
        std::size_t first_space = request_line.find(' ');
        std::size_t second_space = request_line.find(' ', first_space + 1);
        request.method = std::string(request_line.substr(0, first_space));
        request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
        std::size_t content_length = 0;
        bool wants_close = false;
        std::size_t at = line_end + 2;
        while (at < head_end) {
            std::size_t end = head.find("\r\n", at);
            std::string_view line = head.substr(at, end - at);
            std::size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                std::string name(line.substr(0, colon));
                std::string value(trim(line.substr(colon + 1)));
                if (lower(name) == "content-length")
                    content_length = std::stoul(value);
                if (lower(name) == "connection" && lower(value) == "close")
                    wants_close = true;
                if (lower(name) == "expect" && lower(value) == "100-continue")
                    send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
                request.headers.emplace_back(std::move(name), std::move(value));
            }
            at = end + 2;
        }
        buffer.erase(0, head_end + 4);
        std::function<void(std::size_t)> pace;
        {
            std::lock_guard lock(mutex);
            pace = body_pace;
        }
        while (buffer.size() < content_length) {
            if (!read_more())
                return;
            if (pace)
                pace(std::min(buffer.size(), content_length));
        }
        request.body = buffer.substr(0, content_length);
        buffer.erase(0, content_length);

        Handler current;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            events.push_back("received " + request.target);
            current = handler;
            changed.notify_all();
        }
        Answer answer = current ? current(request) : Answer::empty(200);
        if (answer.before_answer)
            answer.before_answer();

        using Fault = Answer::Fault;
        if (answer.fault == Fault::CloseWithoutAnswer)
            return;
        if (answer.fault == Fault::NeverAnswer) {
            // Hold the connection open, unanswered, until the client or the server ends it.
            while (read_more()) { }
            return;
        }

        std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
        bool has_length = false;
        for (auto const& [name, value] : answer.headers) {
            std::string key = lower(name);
            has_length = has_length || key == "content-length" || key == "transfer-encoding";
            out += name + ": " + value + "\r\n";
        }
        if (!has_length && answer.add_content_length)
            out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
        if (answer.close_after)
            out += "Connection: close\r\n";
        out += "\r\n";

        if (answer.fault == Fault::StallMidBody || answer.fault == Fault::DropMidBody) {
            out += answer.body.substr(0, answer.body_bytes_before_fault);
            send_all(fd, out);
            if (answer.fault == Fault::StallMidBody) {
                while (read_more()) { }
            }
            return;
        }
        if (!answer.body_pace)
            out += answer.body;
        // Noted before the bytes go out: a client that has its answer always
        // finds it in the log, however the threads are scheduled.
        log("answered " + request.target);
        if (!send_all(fd, out))
            return;
        for (std::size_t sent = 0; answer.body_pace && sent < answer.body.size();) {
            std::size_t piece = std::min(answer.piece_bytes, answer.body.size() - sent);
            if (!send_all(fd, std::string_view(answer.body).substr(sent, piece)))
                return;
            sent += piece;
            answer.body_pace(sent);
        }
        if (answer.close_after || wants_close)
            return;
    }
}

LoopbackServer::LoopbackServer(Handler handler)
    : m_state(std::make_shared<State>())
{
    m_state->handler = std::move(handler);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe failed");
    m_state->wake_read = pipe_fds[0];
    m_state->wake_write = pipe_fds[1];

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0)
        throw std::runtime_error("bind or listen failed");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_state->listen_fd = fd;

    auto state = m_state;
    m_state->acceptor = std::thread([state] {
        while (state->wait_readable(state->listen_fd)) {
            int client = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            int no_delay = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
            std::lock_guard lock(state->mutex);
            if (state->stopping) {
                ::close(client);
                break;
            }
            std::size_t connection = ++state->connections;
            state->open_sockets.push_back(client);
            state->threads.emplace_back([state, client, connection] {
                state->serve(client, connection);
                ::shutdown(client, SHUT_RDWR);
            });
        }
    });
}

LoopbackServer::~LoopbackServer()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    char byte = 1;
    (void)!::write(m_state->wake_write, &byte, 1);
    // The acceptor may still add a connection thread until it sees the wake-up.
    m_state->acceptor.join();
    {
        std::lock_guard lock(m_state->mutex);
        threads.swap(m_state->threads);
    }
    for (auto& thread : threads)
        thread.join();
    for (int fd : m_state->open_sockets)
        ::close(fd);
    ::close(m_state->listen_fd);
    ::close(m_state->wake_read);
    ::close(m_state->wake_write);
}

std::string LoopbackServer::origin() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void LoopbackServer::set_handler(Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->handler = std::move(handler);
}

void LoopbackServer::set_body_pace(std::function<void(std::size_t body_bytes_read)> pace)
{
    std::lock_guard lock(m_state->mutex);
    m_state->body_pace = std::move(pace);
}

std::vector<RecordedRequest> LoopbackServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->requests.size() >= count; });
}

std::vector<std::string> LoopbackServer::events() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->events;
}

std::size_t LoopbackServer::connections_accepted() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->connections;
}

void LoopbackServer::clear_log()
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
    m_state->events.clear();
}

void Gate::open()
{
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_opened.notify_all();
}

void Gate::wait()
{
    std::unique_lock lock(m_mutex);
    m_opened.wait(lock, [&] { return m_open; });
}

bool Gate::wait_for(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_opened.wait_for(lock, timeout, [&] { return m_open; });
}

} // namespace korvane::testing
