/*
 * Runs KorvaneService against HTTP servers on the loopback interface and checks both what goes
 * over the wire and what comes back as a value or a KorvaneError. Most cases give a LoopbackServer
 * a handler, build a service on its origin with service_for, make a call, then compare the result
 * and the recorded requests. Cases about time and size pass their own time-out, answer wait or
 * response bounds, so that a limit is met within seconds or a few thousand bytes. A handler must
 * be set before the call it answers, and what it captures by reference must outlive the server.
 */
#include "korvane/request.h"

#include "korvane/paths.h"
#include "korvane/service.h"
#include "support/loopback_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace korvane {
namespace {

using testing::Answer;
using testing::LoopbackServer;
using testing::RecordedRequest;

// Fields declared out of alphabetical order, to show that bodies keep it.
struct ProbeBody {
    std::string zeta;
    // Required, unlike middle: a body without it fails to decode, which DecodeFailuresByFamily
    // relies on.
    std::uint64_t alpha {};
    // When empty it is written as null and not left out, as the expected text in
    // BodiesMethodsAndHeaders shows.
    std::optional<std::string> middle;

    static constexpr std::string_view record_name = "ProbeBody";
    static constexpr auto fields = std::tuple {
        field(&ProbeBody::zeta, "zeta"),
        field(&ProbeBody::alpha, "alpha"),
        field(&ProbeBody::middle, "middle"),
    };
};

// Appends /v1 to the origin, which is why the recorded targets below all begin with /v1 while the
// calls name shorter paths.
KorvaneService service_for(
    std::string const& origin, std::uint64_t timeout_ms = 5000, std::uint64_t answer_wait_ms = default_answer_wait_ms)
{
    // The empty braces leave the response bounds at their defaults; EachAnswerReadsUpToItsBound
    // builds its own configuration to change them.
    auto service = KorvaneService::create({ origin + "/v1", "", timeout_ms, {}, answer_wait_ms });
    // ASSERT returns without a value, so it cannot be used in a function that has a result.
    EXPECT_TRUE(service);
    return std::move(service).value();
}

// A port that nothing listens on: bound, then closed.
std::uint16_t closed_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 here, which asks the kernel to pick a free one at bind; getsockname then
    // tells which it was.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The server sends status and body; the service must turn them into an error with this code and
// message.
struct StatusCase {
    char const* name;
    int status;
    std::string body;
    // In the table, 400 and 422 give ValidationFailed unless the envelope's code contains
    // lower-case "path", which gives InvalidPath. 401 and 403 give Unauthorized, 404 NotFound, 409
    // StaleRevision, and the remaining statuses BackendError.
    KorvaneErrorCode code;
    // Taken from error.message, then from detail, then from the trimmed body, then from a fixed
    // text if the body is blank. A blank error.message does not fall through to detail but to the
    // whole body, and so does an envelope with a value of the wrong type.
    std::string message;
};

void PrintTo(StatusCase const& c, std::ostream* out)
{
    *out << c.name;
}

class MapsErrorStatus : public ::testing::TestWithParam<StatusCase> { };

TEST_P(MapsErrorStatus, ToKorvaneError)
{
    auto const& c = GetParam();
    LoopbackServer server([&](RecordedRequest const&) { return Answer::json(c.status, c.body); });
    // Asking for plain JSON rules out a record that does not fit, so the failure can only come
    // from the status.
    auto result = service_for(server.origin()).get_json<nlohmann::json>("/thing", "token");
    ASSERT_FALSE(result);
    // Compares the whole error, status included. The cast is there because the server takes an int
    // and the error holds 16 bits.
    EXPECT_EQ(result.error(), KorvaneError::from_response(c.code, c.message, static_cast<std::uint16_t>(c.status)))
        << c.name << ": " << result.error().message;
}

std::string name_of(::testing::TestParamInfo<StatusCase> const& info)
{
    return info.param.name;
}

// The long rows show a limit of 1000 bytes, counted in UTF-8. In LongMessageCutAtACharacter the
// first é takes bytes 1000 and 1001, so a cut at 1000 would split it; the message keeps the 999
// letters before it and adds the ellipsis. A message of exactly 1000 bytes gets none.
INSTANTIATE_TEST_SUITE_P(Request, MapsErrorStatus,
    ::testing::Values(
        StatusCase { "PathCodeIsInvalidPath", 422, R"({"error":{"code":"invalid_path_segment","message":"Bad path"}})",
            KorvaneErrorCode::InvalidPath, "Bad path" },
        StatusCase {
            "PathCode400", 400, R"({"error":{"code":"path","message":"m"}})", KorvaneErrorCode::InvalidPath, "m" },
        StatusCase { "UpperCasePathIsValidation", 422, R"({"error":{"code":"PATH_BAD","message":"m"}})",
            KorvaneErrorCode::ValidationFailed, "m" },
        StatusCase { "DetailListVoidsEnvelope", 422, " {\"detail\":[{\"loc\":[\"path\"]}]} \n",
            KorvaneErrorCode::ValidationFailed, R"({"detail":[{"loc":["path"]}]})" },
        StatusCase { "NullCodeIsValidation", 400, R"({"error":{"code":null,"message":"x"}})",
            KorvaneErrorCode::ValidationFailed, "x" },
        StatusCase { "PlainTextBody", 400, "plain words", KorvaneErrorCode::ValidationFailed, "plain words" },
        StatusCase { "EmptyUnauthorized", 401, "", KorvaneErrorCode::Unauthorized, "Korvane request failed" },
        StatusCase { "ForbiddenDetail", 403, R"({"detail":"Not yours"})", KorvaneErrorCode::Unauthorized, "Not yours" },
        StatusCase { "BlankMessageHidesDetail", 404, R"({"error":{"message":"   "},"detail":"gone"})",
            KorvaneErrorCode::NotFound, R"({"error":{"message":"   "},"detail":"gone"})" },
        StatusCase { "MessageBeatsDetail", 404, R"({"error":{"message":"No such thing"},"detail":"gone"})",
            KorvaneErrorCode::NotFound, "No such thing" },
        StatusCase { "ArrayFormEnvelope", 404, R"([{"code":"c","message":"m"},"d"])", KorvaneErrorCode::NotFound, "m" },
        StatusCase { "StaleRevision", 409, R"({"error":{"code":"stale_revision","message":"Revision changed"}})",
            KorvaneErrorCode::StaleRevision, "Revision changed" },
        StatusCase {
            "DetailBlanksKept", 500, R"({"detail":"  Disk full  "})", KorvaneErrorCode::BackendError, "  Disk full  " },
        StatusCase { "NumberMessageVoidsEnvelope", 500, R"({"error":{"message":5},"detail":"d"})",
            KorvaneErrorCode::BackendError, R"({"error":{"message":5},"detail":"d"})" },
        StatusCase { "StringErrorVoidsEnvelope", 422, R"({"error":"text"})", KorvaneErrorCode::ValidationFailed,
            R"({"error":"text"})" },
        StatusCase { "NullsFallToBody", 503, R"({"error":null,"detail":null})", KorvaneErrorCode::BackendError,
            R"({"error":null,"detail":null})" },
        StatusCase { "BlankBody", 418, "  \n ", KorvaneErrorCode::BackendError, "Korvane request failed" },
        StatusCase { "UnfollowedRedirect", 302, "", KorvaneErrorCode::BackendError, "Korvane request failed" },
        // A server may answer a megabyte of text; the page gets its start.
        StatusCase { "LongBodyKeepsItsStart", 500, std::string(1 << 20, 'x'), KorvaneErrorCode::BackendError,
            std::string(1000, 'x') + "\u2026" },
        StatusCase { "LongMessageCutAtACharacter", 422, R"({"detail":")" + std::string(999, 'a') + "\u00e9\u00e9\"}",
            KorvaneErrorCode::ValidationFailed, std::string(999, 'a') + "\u2026" },
        StatusCase { "MessageAtTheLimitIsWhole", 400, std::string(1000, 'y'), KorvaneErrorCode::ValidationFailed,
            std::string(1000, 'y') }),
    name_of);

// One service makes all the calls while the handler is swapped between them, so each set_handler
// belongs to the calls that follow it, up to the next one.
TEST(Request, SuccessBodies)
{
    LoopbackServer server;
    auto service = service_for(server.origin());

    server.set_handler([](RecordedRequest const&) { return Answer::json(200, R"({"b":[1,2],"a":"x"})"); });
    auto value = service.get_json<nlohmann::json>("/x", "t");
    ASSERT_TRUE(value);
    // Compared as parsed values, so the order of the keys does not matter.
    EXPECT_EQ(*value, nlohmann::json::parse(R"({"a":"x","b":[1,2]})"));

    // A blank 2xx body is null: operations without a result succeed, records fail.
    server.set_handler([](RecordedRequest const&) { return Answer::text(200, " \r\n\t"); });
    auto blank = service.get_json<nlohmann::json>("/x", "t");
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->is_null());
    EXPECT_TRUE(service.delete_json("/x", "t"));
    // The same blank body that delete_json accepts is null here, and null is no ProbeBody.
    auto record = service.get_json<ProbeBody>("/x", "t");
    ASSERT_FALSE(record);
    EXPECT_TRUE(record.error().message.starts_with("Korvane returned invalid integration JSON: "))
        << record.error().message;
    // The server did answer with 200; the failure arose in decoding, so the error carries no HTTP
    // status.
    EXPECT_EQ(record.error().status, std::nullopt);

    server.set_handler([](RecordedRequest const&) { return Answer::empty(204); });
    EXPECT_TRUE(service.post_json("/x", "t"));

    // Non-JSON fails every operation, deletions included.
    server.set_handler([](RecordedRequest const&) { return Answer::text(200, "<html>ok</html>"); });
    auto deleted = service.delete_json("/x", "t");
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error(), KorvaneError::backend("Korvane returned invalid JSON"));
}

TEST(Request, DecodesTheBodyByItsCharset)
{
    // The body holds raw bytes in the charset that the header names, and text is the UTF-8
    // expected after decoding.
    struct Case {
        char const* content_type;
        std::string body;
        char const* text;
    };
    LoopbackServer server;
    auto service = service_for(server.origin());
    // Byte E9 is é in ISO-8859-1, and byte 80 is the euro sign in windows-1252. A stray FF in a
    // body without a charset becomes U+FFFD, a byte order mark is dropped, and an unknown charset
    // name does not fail the call. The UTF-16 body has 9 characters of 2 bytes each; its length of
    // 18 is passed because the constructor would otherwise stop at the first zero byte.
    for (auto const& c : {
             Case { "application/json; charset=ISO-8859-1", "{\"s\":\"caf\xE9\"}", "caf\xC3\xA9" },
             Case { "application/json; charset=\"windows-1252\"", "{\"s\":\"\x80\"}", "\xE2\x82\xAC" },
             Case { "application/json", "{\"s\":\"a\xFF\"}", "a\xEF\xBF\xBD" },
             Case { "application/json; charset=utf-8", "\xEF\xBB\xBF{\"s\":\"b\"}", "b" },
             Case { "application/json; charset=utf-16le", std::string("{\0\"\0s\0\"\0:\0\"\0c\0\"\0}\0", 18), "c" },
             Case { "application/json; charset=klingon", "{\"s\":\"d\"}", "d" },
         }) {
        server.set_handler([&](RecordedRequest const&) { return Answer::text(200, c.body, c.content_type); });
        auto value = service.get_json<nlohmann::json>("/x", "t");
        ASSERT_TRUE(value) << c.content_type << ": " << value.error().message;
        EXPECT_EQ((*value)["s"], c.text) << c.content_type;
    }
}

TEST(Request, DecodeFailuresByFamily)
{
    // Valid JSON, but without the required alpha, so each call gets as far as decoding the record
    // and fails there.
    LoopbackServer server([](RecordedRequest const&) { return Answer::json(200, R"({"zeta":"z"})"); });
    auto service = service_for(server.origin());
    // Returns the message so that each family can be checked on one line. An unexpected success is
    // reported and gives an empty text, which then fails the check that follows too.
    auto failure = [&](DecodeFamily family) {
        auto result = service.user_call<ProbeBody>(HttpMethod::Get, "/x", "t", NoBody {}, family);
        EXPECT_FALSE(result);
        return result ? std::string() : result.error().message;
    };
    // Compared in full, as the auth text ends there; the other families add a colon and the cause.
    EXPECT_EQ(failure(DecodeFamily::Auth), "Korvane returned invalid auth JSON");
    EXPECT_TRUE(failure(DecodeFamily::FileDrop).starts_with("Korvane returned invalid file drop JSON: "));
    EXPECT_TRUE(failure(DecodeFamily::ChatAttachment).starts_with("Korvane returned invalid chat attachment JSON: "));
    std::string integration = failure(DecodeFamily::Integration);
    EXPECT_TRUE(integration.starts_with("Korvane returned invalid integration JSON: ")) << integration;
    // The cause has to name the missing field.
    EXPECT_NE(integration.find("alpha"), std::string::npos) << integration;
}

TEST(Request, TransportFailures)
{
    LoopbackServer server;
    // A time-out of 300 ms keeps the cases in which the server goes quiet short.
    auto service = service_for(server.origin(), 300);

    server.set_handler([](RecordedRequest const&) {
        Answer answer;
        answer.fault = Answer::Fault::NeverAnswer;
        return answer;
    });
    auto never = service.get_json<nlohmann::json>("/slow", "t");
    ASSERT_FALSE(never);
    EXPECT_EQ(never.error(), KorvaneError::backend("Korvane request timed out"));

    // Ten bytes are fewer than the body has, so both faults strike after the answer has begun.
    // From then on a stall and a dropped connection are reported alike, and not as a time-out.
    for (auto fault : { Answer::Fault::StallMidBody, Answer::Fault::DropMidBody }) {
        server.set_handler([fault](RecordedRequest const&) {
            Answer answer = Answer::json(200, R"({"long":"............................................"})");
            answer.fault = fault;
            answer.body_bytes_before_fault = 10;
            return answer;
        });
        auto cut = service.get_json<nlohmann::json>("/cut", "t");
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error(), KorvaneError::backend("Korvane returned an unreadable response"));
    }

    // An error status whose body breaks off is unreadable too.
    server.set_handler([](RecordedRequest const&) {
        Answer answer = Answer::json(500, R"({"detail":"................"})");
        answer.fault = Answer::Fault::DropMidBody;
        answer.body_bytes_before_fault = 3;
        return answer;
    });
    auto cut_error = service.get_json<nlohmann::json>("/cut", "t");
    ASSERT_FALSE(cut_error);
    // The 500 had already arrived, yet the error is the plain backend one: a status counts only
    // together with a body that could be read to its end.
    EXPECT_EQ(cut_error.error(), KorvaneError::backend("Korvane returned an unreadable response"));

    server.set_handler([](RecordedRequest const&) {
        Answer answer;
        answer.fault = Answer::Fault::CloseWithoutAnswer;
        return answer;
    });
    auto closed = service.get_json<nlohmann::json>("/closed", "t");
    ASSERT_FALSE(closed);
    // The server had the request: it may have acted on it, unlike one never reached.
    EXPECT_TRUE(closed.error().message.starts_with("Korvane request failed: error sending request for url ("
        + server.origin() + "/v1/closed): the request was sent, but the connection ended before an answer: "))
        << closed.error().message;
    EXPECT_EQ(closed.error().status, std::nullopt);
}

// Paces a body as a slow line would: the bytes so far become due at their
// share of the time since the first piece, at a steady rate.
class SteadyLine {
public:
    explicit SteadyLine(std::size_t bytes_per_second)
        : m_bytes_per_second(bytes_per_second)
    {
    }

    // At 2 MiB per second a call with 1 MiB so far returns half a second after the first call.
    // Waiting for a fixed point in time, and not for a span after each piece, keeps late wake-ups
    // from adding up.
    void operator()(std::size_t bytes_so_far)
    {
        // The clock starts with the first piece, so the time spent on connecting does not count.
        if (!m_start)
            m_start = std::chrono::steady_clock::now();
        // Multiplying before dividing keeps the fraction of a second. The 6 MiB sent here times a
        // million is about 6.6 million million, far within 64 bits.
        std::this_thread::sleep_until(
            *m_start + std::chrono::microseconds(bytes_so_far * 1'000'000 / m_bytes_per_second));
    }

private:
    std::size_t m_bytes_per_second;
    std::optional<std::chrono::steady_clock::time_point> m_start;
};

// Which direction is slowed down: the request's body or the answer's.
enum class PacedBody { Upload, Answer };

// When the server starts its answer once it has the whole request.
enum class Answering {
    AtOnce,
    // After three times the time-out, half the answer wait.
    AfterTheTimeOut,
    // Only once the client has given up (or, should it wait on, long after the answer wait).
    AfterTheAnswerWait,
};

struct SilenceCase {
    char const* name;
    PacedBody body;
    // The line stops after this many bytes, until the client has given up.
    std::optional<std::size_t> stall_after;
    // Empty when the call must succeed.
    std::optional<KorvaneError> error;
    // Read only for uploads; a paced answer has its own timing.
    Answering answering { Answering::AtOnce };
};

void PrintTo(SilenceCase const& c, std::ostream* out)
{
    *out << c.name;
}

class TimeOut : public ::testing::TestWithParam<SilenceCase> { };

// The time-out is for silence, not for length: an upload or an answer that
// keeps moving for three times the time-out goes through, one that stops for
// longer than it fails. Once an upload is in, the server may take longer than
// the time-out to answer, up to the answer wait.
TEST_P(TimeOut, IsForSilenceNotForLength)
{
    auto const& c = GetParam();
    constexpr std::uint64_t timeout_ms = 1000;
    // Progress is checked about once a second: each wait is a second or more from the next.
    constexpr std::uint64_t answer_wait_ms = 6000;
    // Pieces of at most 64 KiB at this rate leave no gap near the time-out.
    constexpr std::size_t bytes_per_second = 2 * 1024 * 1024;
    // 6 MiB, which takes three seconds at this rate and so lasts three time-outs.
    std::string const text(3 * bytes_per_second, 'u');
    // Opened once the call has returned, to let a server that is holding back go on. It is
    // declared before the server so that it still exists while the server shuts down.
    testing::Gate client_done;
    // The lambda is mutable because the line notes when it started. Each copy given to a server or
    // an answer has a line of its own whose clock has not begun.
    auto pace = [&, line = SteadyLine(bytes_per_second)](std::size_t bytes_so_far) mutable {
        // With a limit of 1 MiB the line falls silent after about half a second and stays so until
        // the gate opens.
        if (c.stall_after && bytes_so_far >= *c.stall_after)
            client_done.wait();
        line(bytes_so_far);
    };
    LoopbackServer server([&](RecordedRequest const&) {
        if (c.body == PacedBody::Upload) {
            Answer stored = Answer::json(201, "\"stored\"");
            if (c.answering == Answering::AfterTheTimeOut)
                stored.before_answer = [] { std::this_thread::sleep_for(std::chrono::milliseconds(3 * timeout_ms)); };
            // Waits for the client to give up, but for a minute at most, so that a client which
            // never does so cannot hold the server for good.
            if (c.answering == Answering::AfterTheAnswerWait)
                stored.before_answer = [&] { client_done.wait_for(std::chrono::milliseconds(10 * answer_wait_ms)); };
            return stored;
        }
        // The quotes make the text a JSON string, two bytes longer than the text itself.
        Answer answer = Answer::json(200, "\"" + text + "\"");
        answer.body_pace = pace;
        return answer;
    });
    // The pace for reading an upload belongs to the server and must be set before the call; an
    // answer carries its own.
    if (c.body == PacedBody::Upload)
        server.set_body_pace(pace);
    auto service = service_for(server.origin(), timeout_ms, answer_wait_ms);

    auto result = c.body == PacedBody::Upload
        ? service.post_json<nlohmann::json>("/chat/uploads", "t", nlohmann::json(text))
        : service.get_json<nlohmann::json>("/files/big", "t");
    // Must come before the checks below: they can return early, and a server still waiting on the
    // gate would then have nobody to release it.
    client_done.open();

    if (c.error) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), *c.error);
        return;
    }
    ASSERT_TRUE(result) << result.error().message;
    if (c.body == PacedBody::Upload) {
        EXPECT_EQ(*result, "stored");
        // A slow upload must arrive once and not be sent again.
        ASSERT_EQ(server.requests().size(), 1u);
        // The two extra bytes are the quotes around the JSON string.
        EXPECT_EQ(server.requests()[0].body.size(), text.size() + 2);
    } else {
        EXPECT_EQ(result->get<std::string>(), text);
    }
}

// Both stalls come after 1 MiB of the 6, so the line has been moving before it stops. The same
// silence gives two errors: a time-out while the upload is going out, an unreadable response once
// the answer has begun. The server that answers after 3 seconds is within the 6-second wait, so
// that upload succeeds.
INSTANTIATE_TEST_SUITE_P(Request, TimeOut,
    ::testing::Values(SilenceCase { "upload_that_keeps_moving", PacedBody::Upload, std::nullopt, std::nullopt },
        SilenceCase {
            "upload_that_stalls", PacedBody::Upload, 1024 * 1024, KorvaneError::backend("Korvane request timed out") },
        SilenceCase { "upload_answered_after_the_time_out", PacedBody::Upload, std::nullopt, std::nullopt,
            Answering::AfterTheTimeOut },
        SilenceCase { "upload_answered_after_the_answer_wait", PacedBody::Upload, std::nullopt,
            KorvaneError::backend("Korvane request timed out"), Answering::AfterTheAnswerWait },
        SilenceCase { "answer_that_keeps_moving", PacedBody::Answer, std::nullopt, std::nullopt },
        // A time-out while the answer arrives leaves it unreadable.
        SilenceCase { "answer_that_stalls", PacedBody::Answer, 1024 * 1024,
            KorvaneError::backend("Korvane returned an unreadable response") }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Request, UnreachableServersSayErrorSendingRequest)
{
    std::string refused_origin = "http://127.0.0.1:" + std::to_string(closed_port());
    // One origin refuses the connection and the other has a name that cannot be resolved, since
    // .invalid is reserved for that. Both must read the same up to the cause.
    for (auto const& origin : { refused_origin, std::string("http://nonexistent.invalid") }) {
        auto result = service_for(origin, 3000).get_json<nlohmann::json>("/chat-projects", "t");
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message.starts_with(
            "Korvane request failed: error sending request for url (" + origin + "/v1/chat-projects): "))
            << result.error().message;
        // That phrase marks a request the server may have acted on, as in TransportFailures; here
        // none was reached.
        EXPECT_EQ(result.error().message.find("the request was sent"), std::string::npos) << result.error().message;
        EXPECT_EQ(result.error().code, KorvaneErrorCode::BackendError);
        EXPECT_EQ(result.error().status, std::nullopt);
    }
}

// Zero means no time at all, not no limit. The empty request list shows that the call ended before
// anything was sent.
TEST(Request, ZeroTimeoutFailsAtOnceWithoutSending)
{
    LoopbackServer server;
    auto result = service_for(server.origin(), 0).get_json<nlohmann::json>("/x", "t");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), KorvaneError::backend("Korvane request timed out"));
    EXPECT_TRUE(server.requests().empty());
}

TEST(Request, BearerOnlyOnUserCalls)
{
    LoopbackServer server([](RecordedRequest const&) { return Answer::json(200, "{}"); });
    auto service = service_for(server.origin());

    ASSERT_TRUE(service.get_json<nlohmann::json>("/user", "tok.en-1"));
    // The last argument is no bearer: it goes into the body as refresh_token.
    ASSERT_TRUE(service.send_public(HttpMethod::Post, "/auth/refresh", "refresh-1"));
    ASSERT_TRUE(service.public_call(HttpMethod::Get, "/auth/config"));
    ASSERT_TRUE(service.health());

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok.en-1");
    // Starts at 1 because request 0 is the one user call; the other three are public.
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].header("Authorization"), std::nullopt) << requests[i].target;
    EXPECT_EQ(requests[1].body, R"({"refresh_token":"refresh-1"})");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
}

TEST(Request, EmptyTokenStillSendsBearer)
{
    LoopbackServer server([](RecordedRequest const&) { return Answer::empty(401); });
    auto result = service_for(server.origin()).get_json<nlohmann::json>("/me", "");
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error(), KorvaneError::from_response(KorvaneErrorCode::Unauthorized, "Korvane request failed", 401));
    ASSERT_EQ(server.requests().size(), 1u);
    // Searches the raw head because the blank after Bearer is part of what is checked.
    EXPECT_NE(server.requests()[0].head.find("\r\nAuthorization: Bearer \r\n"), std::string::npos)
        << server.requests()[0].head;
}

TEST(Request, TokenThatWouldAddHeadersIsRefusedUnsent)
{
    LoopbackServer server;
    // The line break in this token would end the Authorization line and start a second header. The
    // call must fail while the request is being built, before the server sees anything.
    auto result = service_for(server.origin()).get_json<nlohmann::json>("/me", "t\r\nX-Injected: 1");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("Korvane request failed: builder error")) << result.error().message;
    EXPECT_TRUE(server.requests().empty());
}

TEST(Request, BodiesMethodsAndHeaders)
{
    LoopbackServer server([](RecordedRequest const&) { return Answer::json(200, "{}"); });
    auto service = service_for(server.origin());
    // The quotes must come out escaped, and the empty optional as null.
    ProbeBody body { "last \"first\"", 7, std::nullopt };

    ASSERT_TRUE(service.get_json<nlohmann::json>("/get", "t"));
    ASSERT_TRUE(service.post_json("/post-empty", "t"));
    ASSERT_TRUE(service.post_json("/post", "t", body));
    ASSERT_TRUE(service.put_json("/put", "t", body));
    // nlohmann::json sorts its keys, so this body arrives as a before b, unlike a record, which
    // keeps its declared order.
    ASSERT_TRUE(service.patch_json("/patch", "t", nlohmann::json { { "b", 1 }, { "a", nullptr } }));
    ASSERT_TRUE(service.delete_json("/delete", "t", body));
    ASSERT_TRUE(service.user_json<nlohmann::json>(HttpMethod::Delete, "/delete-empty", "t"));

    auto requests = server.requests();
    // Stops on a missing request before the loop below indexes the list.
    ASSERT_EQ(requests.size(), 7u);
    struct Expected {
        char const* method;
        char const* target;
        // Empty when the call sends no body, and then no Content-Type is expected either.
        std::optional<std::string> body;
    };
    std::string record_text = R"({"zeta":"last \"first\"","alpha":7,"middle":null})";
    std::vector<Expected> expected {
        { "GET", "/v1/get", {} },
        { "POST", "/v1/post-empty", {} },
        { "POST", "/v1/post", record_text },
        { "PUT", "/v1/put", record_text },
        { "PATCH", "/v1/patch", R"({"a":null,"b":1})" },
        { "DELETE", "/v1/delete", record_text },
        { "DELETE", "/v1/delete-empty", {} },
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto const& request = requests[i];
        EXPECT_EQ(request.method, expected[i].method) << i;
        EXPECT_EQ(request.target, expected[i].target) << i;
        EXPECT_EQ(request.body, expected[i].body.value_or("")) << i;
        EXPECT_EQ(request.header("Content-Type"),
            expected[i].body ? std::optional<std::string>("application/json") : std::nullopt)
            << i;
        // The program adds nothing beyond the bearer and the content type.
        for (auto const& [name, value] : request.headers) {
            // Names are matched exactly, so a header outside this list, such as User-Agent or
            // Expect, fails the case.
            static const std::vector<std::string> allowed { "Host", "Accept", "Authorization", "Content-Type",
                "Content-Length" };
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end())
                << name << " on " << request.target;
        }
    }
}

TEST(Request, MultipartPost)
{
    LoopbackServer server([](RecordedRequest const&) { return Answer::json(200, "{}"); });
    MultipartForm form;
    form.add_field("scope", "personal");
    form.add_file("files", "a.txt", "text/plain", "hello");
    // Built before the call and kept, since the content type names the boundary that the bytes
    // contain; header and body can then both be compared with this one form.
    auto body = form.build(multipart_boundary(file_drop_boundary_prefix, "tok"));
    ASSERT_TRUE(service_for(server.origin())
                    .post_multipart<nlohmann::json>("/file-drops", "tok", body, DecodeFamily::FileDrop));
    // at() throws if no request came, where an index would read past the end.
    auto request = server.requests().at(0);
    EXPECT_EQ(request.header("Content-Type"), body.content_type());
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.body, body.bytes);
}

TEST(Request, IdentifiersStayOneSegmentOnTheWire)
{
    struct Case {
        char const* id;
        char const* target;
    };
    LoopbackServer server([](RecordedRequest const&) { return Answer::empty(204); });
    auto service = service_for(server.origin());
    // An encoded slash keeps a/b in one segment, and an encoded question mark or hash keeps the
    // rest from becoming a query or a fragment. The dots are encoded as well, since a plain ..
    // could be resolved away and address the parent path.
    std::vector<Case> cases {
        { "a/b", "/v1/chat-conversations/a%2Fb" },
        { "what?x=1", "/v1/chat-conversations/what%3Fx%3D1" },
        { "..", "/v1/chat-conversations/%2E%2E" },
        { ".", "/v1/chat-conversations/%2E" },
        { "a b", "/v1/chat-conversations/a%20b" },
        { "#top", "/v1/chat-conversations/%23top" },
        { "\xC3\xA9t\xC3\xA9", "/v1/chat-conversations/%C3%A9t%C3%A9" },
    };
    for (auto const& c : cases)
        ASSERT_TRUE(service.delete_json("/chat-conversations/" + encode_segment(c.id), "t")) << c.id;
    // The blanks around each segment go and the one inside stays, giving notes/a b.md. encode_path
    // then keeps the slash as a separator and encodes only the blank.
    auto path = normalize_relative_path(" notes / a b.md ");
    ASSERT_TRUE(path);
    ASSERT_TRUE(service.delete_json("/knowledge/documents/" + encode_path(*path), "t"));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(requests[i].target, cases[i].target) << cases[i].id;
    EXPECT_EQ(requests.back().target, "/v1/knowledge/documents/notes/a%20b.md");
}

TEST(Request, RedirectsKeepTheBearerOnlyOnTheSameHost)
{
    // Declared before server, whose handler refers to it, so that it is destroyed after it.
    LoopbackServer other([](RecordedRequest const&) { return Answer::json(200, R"({"at":"other"})"); });
    // The three named paths redirect; any other target, /v1/landed among them, is answered with
    // JSON, which ends the chain.
    LoopbackServer server([&](RecordedRequest const& request) {
        Answer answer = Answer::empty(302);
        if (request.target == "/v1/same")
            answer.headers = { { "Location", "/v1/landed" } };
        else if (request.target == "/v1/other-port")
            answer.headers = { { "Location", other.origin() + "/v1/landed" } };
        else if (request.target == "/v1/other-host")
            answer.headers = { { "Location", "http://localhost:" + std::to_string(other.port()) + "/v1/landed" } };
        else
            return Answer::json(200, R"({"at":"same"})");
        return answer;
    });
    auto service = service_for(server.origin());

    auto same = service.get_json<nlohmann::json>("/same", "secret");
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ((*same)["at"], "same");
    EXPECT_EQ(server.requests().back().target, "/v1/landed");
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer secret");

    for (char const* path : { "/other-port", "/other-host" }) {
        auto moved = service.get_json<nlohmann::json>(path, "secret");
        ASSERT_TRUE(moved) << path << ": " << moved.error().message;
        EXPECT_EQ((*moved)["at"], "other");
        EXPECT_EQ(other.requests().back().header("Authorization"), std::nullopt) << path;
    }
}

// A server that answers every request with a chunked body that never ends.
class EndlessBodyServer {
public:
    // Listens before the thread starts, so a client can connect as soon as the constructor
    // returns. The port is read back from the kernel, which chose it because the address left it
    // at 0.
    explicit EndlessBodyServer(int status)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listener, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        m_thread = std::thread([this, status] { serve(status); });
    }
    // shutdown wakes a thread that is still waiting in accept, so join returns even if no client
    // ever came. If one did, join waits until that client hangs up.
    ~EndlessBodyServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::uint16_t port { 0 };

private:
    // Serves a single connection and then ends. With MSG_NOSIGNAL a client that has hung up shows
    // as a failed send and not as a signal that would stop the whole program.
    void serve(int status)
    {
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        std::string head;
        char buffer[4096];
        // Reads up to the blank line that ends the request's head, or until the client closes.
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // A chunked answer states no length, so the client cannot refuse it up front and has to
        // count as it reads.
        std::string answer = "HTTP/1.1 " + std::to_string(status)
            + " X\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        // The chunk size is in hexadecimal: 4000 is 16384 bytes, so 512 chunks reach 8 MiB and
        // 4096 reach 64 MiB.
        std::string chunk = "4000\r\n" + std::string(0x4000, ' ') + "\r\n";
        // Until the client hangs up.
        for (bool first = true;; first = false) {
            std::string_view bytes = first ? answer + chunk : chunk;
            if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) <= 0)
                break;
        }
        ::close(fd);
    }

    int m_listener { -1 };
    std::thread m_thread;
};

// The request's URL is not in it: the page shows the message to the user as it is.
KorvaneError too_large(std::string const& bound)
{
    return KorvaneError::backend(
        "Korvane request failed: the server's answer is larger than " + bound + ", the most the desktop program reads");
}

TEST(Request, EndlessBodiesFailAtTheirBound)
{
    // With the time-out far away, only the bound can end these requests.
    struct Case {
        int status;
        ResponseSize size;
        // Null for an error status, where the call reports that status and not the size.
        char const* bound;
    };
    // An error keeps the start of its body instead.
    for (auto c : { Case { 200, ResponseSize::Record, "8 MiB" }, Case { 200, ResponseSize::Workspace, "64 MiB" },
             Case { 500, ResponseSize::Workspace, nullptr }, Case { 404, ResponseSize::Record, nullptr } }) {
        // Each case needs a new server, as one serves only a single connection.
        EndlessBodyServer server(c.status);
        auto result = service_for(server.origin(), 120'000).get_json<nlohmann::json>("/endless", "t", c.size);
        ASSERT_FALSE(result) << c.status;
        if (c.bound)
            EXPECT_EQ(result.error(), too_large(c.bound)) << c.status;
        else
            EXPECT_EQ(result.error().status, c.status);
    }
}

// The bounds scaled down: a record, a conversation or list, and an error each
// read up to their own bound and fail one byte past it.
TEST(Request, EachAnswerReadsUpToItsBound)
{
    struct Case {
        char const* name;
        ResponseSize size;
        int status;
        std::size_t body_bytes;
        // Set only where the call must fail for size; otherwise the status decides what is
        // expected.
        std::optional<char const*> too_large_bound;
    };
    std::string const detail_head = R"({"detail":")";
    // Makes a body of exactly the given length: for 300 bytes, 11 for the head, 287 letters and 2
    // for the end.
    auto const error_body
        = [&](std::size_t bytes) { return detail_head + std::string(bytes - detail_head.size() - 2, 'e') + "\"}"; };
    LoopbackServer server([&](RecordedRequest const& request) {
        // The wanted status and length come in the query. In /v1/x?200&1000 the three digits after
        // the question mark are the status, and the length starts five places after it.
        auto query = request.target.find('?');
        int status = std::stoi(request.target.substr(query + 1, 3));
        std::size_t bytes = std::stoul(request.target.substr(query + 5));
        if (status == 200)
            return Answer::json(200, "\"" + std::string(bytes - 2, 'a') + "\"");
        return Answer::json(status, error_body(bytes));
    });
    std::size_t const error_bound = 300;
    // The bounds stand in the order record, workspace, error: 1000, 4000 and 300 bytes.
    auto config = KorvaneConfig { server.origin() + "/v1", "", 5000, ResponseBounds { 1000, 4000, error_bound } };
    auto service = KorvaneService::create(config).value();
    // 4000 bytes pass as a workspace answer though a record stops at 1000, and one byte more
    // fails. Errors go by their own bound whatever size was asked for, and being longer never
    // turns them into a size failure.
    for (auto const& c : {
             Case { "record_at_its_bound", ResponseSize::Record, 200, 1000, std::nullopt },
             Case { "record_past_its_bound", ResponseSize::Record, 200, 1001, "1000 bytes" },
             Case { "list_past_the_record_bound", ResponseSize::Workspace, 200, 4000, std::nullopt },
             Case { "list_past_its_bound", ResponseSize::Workspace, 200, 4001, "4000 bytes" },
             Case { "error_of_a_list_at_its_bound", ResponseSize::Workspace, 500, 300, std::nullopt },
             Case { "error_of_a_list_past_its_bound", ResponseSize::Workspace, 500, 4000, std::nullopt },
             // Past the error bound but within the record bound: every error status is cut alike.
             Case { "400_past_the_error_bound", ResponseSize::Record, 400, 500, std::nullopt },
             Case { "401_past_the_error_bound", ResponseSize::Record, 401, 500, std::nullopt },
             Case { "404_past_the_error_bound", ResponseSize::Record, 404, 500, std::nullopt },
             Case { "422_past_the_error_bound", ResponseSize::Record, 422, 500, std::nullopt },
             Case { "503_past_the_error_bound", ResponseSize::Record, 503, 500, std::nullopt },
             Case { "400_of_a_list_past_its_bound", ResponseSize::Workspace, 400, 4000, std::nullopt },
         }) {
        SCOPED_TRACE(c.name);
        // Must keep the form that the handler takes apart: three digits, one character, then the
        // length.
        std::string path = "/x?" + std::to_string(c.status) + "&" + std::to_string(c.body_bytes);
        auto result = service.get_json<nlohmann::json>(path, "t", c.size);
        if (c.too_large_bound) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), too_large(*c.too_large_bound));
        } else if (c.status == 200) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(result->get<std::string>().size(), c.body_bytes - 2);
        } else {
            // Past its bound only the body's start was read, no longer an envelope, and it is the message; the
            // error is the status's all the same.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().status, c.status);
            std::string body = error_body(c.body_bytes);
            // A 500-byte body is cut to its first 300 bytes, which are broken JSON and so become
            // the message as they are. At exactly 300 the envelope still parses and the message is
            // its 287 letters. Both are under the 1000-byte message limit, so no ellipsis is
            // added.
            std::string message = c.body_bytes > error_bound
                ? body.substr(0, error_bound)
                : body.substr(detail_head.size(), body.size() - detail_head.size() - 2);
            EXPECT_EQ(result.error().message, message);
        }
    }
}

// A sign-in answered by a redirect: the password may follow it only within
// the server's own origin.
TEST(Request, BodiesFollowRedirectsOnlyWithinTheOrigin)
{
    LoopbackServer other([](RecordedRequest const&) { return Answer::json(200, R"({"at":"other"})"); });
    LoopbackServer server([&](RecordedRequest const& request) {
        // Builds an empty answer that carries only the status and the new location.
        auto redirect = [](int status, std::string location) {
            Answer answer = Answer::empty(status);
            answer.headers = { { "Location", std::move(location) } };
            return answer;
        };
        if (request.target == "/v1/307-away")
            return redirect(307, other.origin() + "/v1/stolen");
        if (request.target == "/v1/308-away")
            return redirect(308, "http://localhost:" + std::to_string(other.port()) + "/v1/stolen");
        if (request.target == "/v1/307-home")
            return redirect(307, "/v1/landed");
        if (request.target == "/v1/303-away")
            return redirect(303, other.origin() + "/v1/after");
        if (request.target == "/v1/302-away")
            return redirect(302, other.origin() + "/v1/after");
        return Answer::json(200, R"({"at":"same"})");
    });
    auto service = service_for(server.origin());
    nlohmann::json credentials = { { "email", "a@b.c" }, { "password", "hunter2" } };

    for (char const* path : { "/307-away", "/308-away" }) {
        // 307 and 308 require the same method and body at the new place, which here would hand the
        // password to another origin. The call fails instead, and its error names the URL first
        // asked for.
        auto refused = service.public_call<nlohmann::json>(HttpMethod::Post, path, credentials);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error(),
            KorvaneError::backend("Korvane request failed: error following redirect for url (" + server.origin() + "/v1"
                + path + "): a request with a body is not sent on to another origin"));
    }
    // Has to be checked before the last loop, whose requests do reach this server.
    EXPECT_TRUE(other.requests().empty());

    auto home = service.public_call<nlohmann::json>(HttpMethod::Post, "/307-home", credentials);
    ASSERT_TRUE(home) << home.error().message;
    // Within the origin a 307 repeats the request unchanged, password included.
    EXPECT_EQ(server.requests().back().method, "POST");
    EXPECT_EQ(server.requests().back().target, "/v1/landed");
    EXPECT_EQ(server.requests().back().body, credentials.dump());

    // These go on as a GET that carries neither the body nor the bearer.
    for (char const* path : { "/303-away", "/302-away" }) {
        auto moved = service.post_json<nlohmann::json>(path, "secret", credentials);
        ASSERT_TRUE(moved) << path << ": " << moved.error().message;
        EXPECT_EQ((*moved)["at"], "other");
        auto const landed = other.requests().back();
        EXPECT_EQ(landed.method, "GET") << path;
        EXPECT_EQ(landed.body, "") << path;
        EXPECT_EQ(landed.header("Authorization"), std::nullopt) << path;
        // With the body gone, the header that described it must go too.
        EXPECT_EQ(landed.header("Content-Type"), std::nullopt) << path;
    }
}

TEST(Request, RedirectRules)
{
    // Calls follow_redirect directly, with no server, so schemes and hosts can be combined freely.
    // An empty next means the hop is refused with the text in refusal.
    struct Case {
        char const* name;
        RedirectHop hop;
        std::uint16_t status;
        char const* location;
        std::optional<RedirectHop> next;
        std::string refusal {};
    };
    // The two flags at the end say whether the hop carries the bearer and whether it has a body.
    auto const post = [](char const* url) { return RedirectHop { HttpMethod::Post, url, true, true }; };
    auto const get = [](char const* url, bool bearer) { return RedirectHop { HttpMethod::Get, url, bearer, false }; };
    std::string const body_refused = "a request with a body is not sent on to another origin";
    std::string const downgrade = "a redirect from https to http is not followed";
    // The bearer depends on the service's own origin and not on the previous hop: it is dropped on
    // the way to b.example and comes back on return to a.example. Port 443 written out is still
    // the same https origin. A POST from https to http is refused for the downgrade, not for its
    // body. A PUT turns into a GET on 303 but stays a PUT on 302, so there its body blocks the
    // move.
    for (auto const& c : std::vector<Case> {
             { "get_to_another_origin_drops_the_bearer", get("https://a.example/x", true), 302, "https://b.example/y",
                 get("https://b.example/y", false) },
             { "get_back_home_takes_the_bearer_again", get("https://b.example/y", false), 302, "https://a.example/z",
                 get("https://a.example/z", true) },
             { "https_to_http_is_refused", get("https://a.example/x", true), 302, "http://a.example/x", std::nullopt,
                 downgrade },
             { "https_to_http_with_a_body_is_refused", post("https://a.example/x"), 307, "http://a.example/x",
                 std::nullopt, downgrade },
             { "http_to_https_is_followed", get("http://a.example/x", false), 301, "https://a.example/x",
                 get("https://a.example/x", true) },
             { "body_to_the_same_origin", post("https://a.example/x"), 308, "https://a.example:443/y",
                 post("https://a.example:443/y") },
             { "body_to_another_port", post("http://a.example/x"), 307, "http://a.example:8080/x", std::nullopt,
                 body_refused },
             { "body_to_another_scheme", post("http://a.example/x"), 307, "https://a.example/x", std::nullopt,
                 body_refused },
             { "put_303_goes_on_as_get", { HttpMethod::Put, "http://a.example/x", true, true }, 303,
                 "http://b.example/y", get("http://b.example/y", false) },
             { "put_302_keeps_its_body_home", { HttpMethod::Put, "http://a.example/x", true, true }, 302,
                 "http://b.example/y", std::nullopt, body_refused },
             { "not_http", get("http://a.example/x", true), 302, "file:///etc/passwd", std::nullopt,
                 "the redirect leads to a URL that is not http or https" },
         }) {
        // The second argument is the service's own URL, the same for all cases.
        auto next = follow_redirect(c.hop, "https://a.example/x", c.status, c.location);
        if (c.next) {
            ASSERT_TRUE(next) << c.name << ": " << next.error();
            EXPECT_EQ(*next, *c.next) << c.name;
        } else {
            ASSERT_FALSE(next) << c.name;
            EXPECT_EQ(next.error(), c.refusal) << c.name;
        }
    }
}

TEST(Request, CopiesOfAServiceShareConnections)
{
    LoopbackServer server([](RecordedRequest const&) { return Answer::json(200, "{}"); });
    auto service = service_for(server.origin());
    ASSERT_TRUE(service.get_json<nlohmann::json>("/a", "t"));
    KorvaneService copy = service;
    ASSERT_TRUE(copy.get_json<nlohmann::json>("/b", "t"));
    ASSERT_TRUE(service.get_json<nlohmann::json>("/c", "t"));
    // Three calls, made one after another through the original and its copy, used a single
    // connection.
    EXPECT_EQ(server.connections_accepted(), 1u);

    // A service built anew has a cache of its own.
    ASSERT_TRUE(service_for(server.origin()).get_json<nlohmann::json>("/d", "t"));
    // Only the new service added a connection.
    EXPECT_EQ(server.connections_accepted(), 2u);
}

// Nothing is sent, so the host need not exist. An empty path still gets its slash after /v1.
TEST(Request, AuthUrlJoinsWithOneSlash)
{
    auto service = service_for("http://h.example");
    EXPECT_EQ(service.auth_url("/health"), "http://h.example/v1/health");
    EXPECT_EQ(service.auth_url("health"), "http://h.example/v1/health");
    EXPECT_EQ(service.auth_url(""), "http://h.example/v1/");
}

} // namespace
} // namespace korvane
