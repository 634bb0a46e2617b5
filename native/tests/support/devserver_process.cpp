/*
 * Runs the development server as a child process and talks to its control API over HTTP. Starting
 * it forks, reads the child's standard output through a pipe until the line with the port appears,
 * then leaves a thread reading that pipe for the rest of the server's life. Teardown depends on
 * order: the process group has to die before the thread can be joined, and the pipe is closed
 * last. The control client is separate and needs only an origin; its methods go through one call
 * function and report trouble as failures of the current test.
 */
#include "support/devserver_process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane::testing {

namespace {

// The port number is parsed from whatever follows this text, so it has to match the server's own
// output exactly.
constexpr std::string_view listening_prefix = "devserver listening on http://127.0.0.1:";

HttpClient make_client()
{
    // Generous: seeding a long conversation on a busy machine takes seconds.
    auto client = HttpClient::create(120'000);
    // This runs in a constructor's initializer list, where there is no result to return, so a
    // failure is thrown.
    if (!client)
        throw std::runtime_error("cannot build the control client: " + client.error());
    return std::move(client).value();
}

// Gives an empty string for text that is not valid base64. For "aGk=" the buffer is (4 / 4 + 1) *
// 3 = 6 bytes, the decoder reports 3, one '=' is taken off, and the 2 bytes "hi" remain.
std::string decode_base64(std::string const& text)
{
    std::string out((text.size() / 4 + 1) * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        return {};
    // EVP_DecodeBlock counts the padding as bytes.
    std::size_t padding = 0;
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        ++padding;
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

// Polls instead of blocking so that the wait can be bounded. A true result also means the child
// has been reaped; ECHILD counts as ended because there is no such child left to wait for.
bool wait_for_exit(int pid, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        int done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

std::unique_ptr<DevServerProcess> DevServerProcess::start()
{
    // Close-on-exec keeps the raw pipe ends out of the started program. The copy that dup2 places
    // on standard output does not carry the flag, so that one stays open.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return nullptr;
    }
    // The name is built before the fork, so it carries the test process's id, and test processes
    // running side by side write to different logs.
    std::string log_path = std::string(KORVANE_BUILD_DIR) + "/devserver-" + std::to_string(::getpid()) + ".log";

    // Both parent and child call setpgid with the same group, so the group is set up whichever of
    // them runs first. The parent also closes its write end of the pipe; otherwise a read would
    // never report the end of output when the server dies.
    int pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        // The child: a process group of its own, so that tsx and the node
        // below it end together; standard output to the pipe, errors to a log file.
        ::setpgid(0, 0);
        // Should the test process die without its destructors, tsx gets a
        // SIGTERM and passes it on, so no server outlives it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0)
            ::dup2(log, STDERR_FILENO);
        int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0)
            ::dup2(null_in, STDIN_FILENO);
        // What `npm exec --workspace devserver -- tsx src/main.ts` runs, without
        // npm in between: npm does not pass signals on, tsx does.
        if (::chdir(KORVANE_REPO_ROOT "/devserver") != 0)
            ::_exit(127);
        char const* argv[]
            = { KORVANE_REPO_ROOT "/node_modules/.bin/tsx", "src/main.ts", "--port", "0", "--test", nullptr };
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(pipe_fds[1]);

    // From here on the object owns the process and the pipe, so each early return below ends the
    // server through the destructor.
    std::unique_ptr<DevServerProcess> server(new DevServerProcess());
    server->m_pid = pid;
    server->m_stdout = pipe_fds[0];
    server->m_log_path = log_path;

    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server->m_port == 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "the devserver did not start within 60 s; its output: " << seen << " (see " << log_path
                          << ")";
            return nullptr;
        }
        pollfd waiting { server->m_stdout, POLLIN, 0 };
        // A timeout or an interrupted poll goes back to the top, where the time left is worked out
        // again and the deadline is reported.
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[512];
        ssize_t got = ::read(server->m_stdout, buffer, sizeof buffer);
        if (got <= 0) {
            ADD_FAILURE() << "the devserver ended before it listened; its output: " << seen << " (see " << log_path
                          << ")";
            return nullptr;
        }
        // Output is collected across reads because the line can arrive in pieces. The port counts
        // only once a non-digit follows it: if ":51" arrives first and "234\n" later, the first
        // pass finds no end and reads on, and the second gives 51234 rather than 51.
        seen.append(buffer, static_cast<std::size_t>(got));
        auto at = seen.find(listening_prefix);
        if (at != std::string::npos) {
            auto digits = at + listening_prefix.size();
            auto end = seen.find_first_not_of("0123456789", digits);
            if (end != std::string::npos)
                server->m_port = static_cast<std::uint16_t>(std::stoi(seen.substr(digits, end - digits)));
        }
    }
    // Keep reading its output: a full pipe would stall the server, a closed one crash it.
    server->m_drain = std::thread([fd = server->m_stdout] {
        char buffer[512];
        while (::read(fd, buffer, sizeof buffer) > 0) { }
    });
    return server;
}

DevServerProcess* DevServerProcess::shared()
{
    // The result of the first start is kept even when it is null, so after a failed start later
    // callers get null at once instead of waiting for another attempt.
    static std::unique_ptr<DevServerProcess> server = start();
    return server.get();
}

DevServerProcess::~DevServerProcess()
{
    // A negative argument to kill addresses a whole process group. The check matters because the
    // default of -1 would be negated to 1, which is another process altogether.
    if (m_pid > 0) {
        ::kill(-m_pid, SIGTERM);
        if (!wait_for_exit(m_pid, std::chrono::seconds(5))) {
            ::kill(-m_pid, SIGKILL);
            wait_for_exit(m_pid, std::chrono::seconds(5));
        }
        // Whatever of the group is left (node under npm) goes too.
        ::kill(-m_pid, SIGKILL);
    }
    // The thread leaves its loop when the read reports the end of output, which takes the death of
    // the processes holding the write end. Closing the descriptor before the join would pull it
    // away from a thread still reading it.
    if (m_drain.joinable())
        m_drain.join();
    if (m_stdout >= 0)
        ::close(m_stdout);
    // Kept only when the server had something to say.
    std::error_code ignored;
    // On an error file_size gives the largest possible value, not 0, so a log that cannot be
    // examined is not mistaken for an empty one.
    if (!m_log_path.empty() && std::filesystem::file_size(m_log_path, ignored) == 0)
        std::filesystem::remove(m_log_path, ignored);
}

std::string DevServerProcess::origin() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// The stored names are lower case, so the name asked for is lowered first: "Content-Type" finds
// "content-type". A header that is absent or whose value is not a string gives nullopt.
std::optional<std::string> LoggedRequest::header(std::string_view name) const
{
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto found = headers.find(lower);
    if (found == headers.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

DevServerControl::DevServerControl(std::string origin)
    : m_origin(std::move(origin))
    , m_client(make_client())
{
}

// Only a request that could not be sent is reported here, and it yields a default response.
// Judging the status is left to the callers, which expect different codes.
HttpResponse DevServerControl::call(HttpMethod method, std::string_view path, std::optional<std::string> bearer,
    std::optional<nlohmann::json> body) const
{
    HttpRequest request { method, m_origin + std::string(path), std::move(bearer), std::nullopt };
    if (body)
        request.body = body->dump();
    auto sent = m_client.send(request);
    if (!sent) {
        ADD_FAILURE() << method_name(method) << " " << path << ": " << sent.error().description;
        return {};
    }
    return std::move(sent).value();
}

void DevServerControl::reset()
{
    auto answer = call(HttpMethod::Post, "/__control/reset");
    // Integer division accepts the whole success range: 200 and 204 both give 2.
    EXPECT_EQ(answer.status / 100, 2) << answer.body;
    clear_requests();
}

void DevServerControl::clear_requests()
{
    auto answer = call(HttpMethod::Delete, "/__control/requests");
    EXPECT_EQ(answer.status / 100, 2) << answer.body;
}

std::vector<LoggedRequest> DevServerControl::requests() const
{
    auto answer = call(HttpMethod::Get, "/__control/requests");
    std::vector<LoggedRequest> out;
    // With exceptions turned off, text that is not JSON gives a discarded value, which fails the
    // array check below and is reported with the body.
    auto log = nlohmann::json::parse(answer.body, nullptr, false);
    if (!log.is_array()) {
        ADD_FAILURE() << "request log: " << answer.body;
        return out;
    }
    for (auto const& entry : log) {
        LoggedRequest request;
        request.method = entry.value("method", "");
        request.path = entry.value("path", "");
        request.headers = entry.value("headers", nlohmann::json::object());
        request.body = decode_base64(entry.value("bodyBase64", ""));
        out.push_back(std::move(request));
    }
    return out;
}

void DevServerControl::script(nlohmann::json const& answer)
{
    auto reply = call(HttpMethod::Post, "/__control/scripts", std::nullopt, answer);
    EXPECT_EQ(reply.status, 201) << reply.body;
}

void DevServerControl::await_held(std::size_t count)
{
    auto answer = call(HttpMethod::Get, "/__control/held?atLeast=" + std::to_string(count));
    EXPECT_EQ(answer.status, 200) << answer.body;
}

std::size_t DevServerControl::release()
{
    auto answer = call(HttpMethod::Post, "/__control/release");
    auto body = nlohmann::json::parse(answer.body, nullptr, false);
    // The order of the checks matters: indexing an array or a discarded value by name throws, so
    // is_object() comes first. A missing "released" reads as null and fails the number check.
    if (answer.status != 200 || !body.is_object() || !body["released"].is_number_unsigned()) {
        ADD_FAILURE() << "release: " << answer.status << " " << answer.body;
        return 0;
    }
    return body["released"].get<std::size_t>();
}

std::string DevServerControl::sign_in(std::string_view email, std::string_view password)
{
    auto answer = call(HttpMethod::Post, "/v1/auth/login", std::nullopt,
        nlohmann::json { { "email", email }, { "password", password } });
    auto body = nlohmann::json::parse(answer.body, nullptr, false);
    if (answer.status != 200 || !body.is_object()) {
        ADD_FAILURE() << "sign-in of " << email << ": " << answer.status << " " << answer.body;
        return {};
    }
    // Missing keys read as null here, so an answer without a token gives an empty string.
    auto token = body["tokens"]["access_token"];
    return token.is_string() ? token.get<std::string>() : std::string();
}

} // namespace korvane::testing
