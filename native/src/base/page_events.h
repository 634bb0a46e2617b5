#pragma once

// The events the native side sends to the page, each named once here with the
// record its payload is; every emitter goes through this table, and the page
// listens through its own (web/client/events.ts), which a page test holds to
// the same names.

#include "base/record.h"
#include "platform/event_sink.h"

#include <string>
#include <string_view>
#include <tuple>

namespace korvane {

// An event's name; `Payload` is the record it carries.
template <class Payload> struct PageEvent {
    std::string_view name;
};

// Sends `payload` to the page as `event`.
template <class Payload> void emit_event(EventSink& events, PageEvent<Payload> event, Payload const& payload)
{
    events.emit(std::string(event.name), write_record(payload));
}

// Declared with the speech commands that send them.
struct RecordingStatePayload;
struct TextPayload;
struct SpeechDownloadProgress;
// Declared with the desktop sign-ins.
struct McpConnectEnded;

// A failure for the page to show in its error slot.
struct FailureMessage {
    std::string message;

    static constexpr std::string_view record_name = "FailureMessage";
    static constexpr auto fields = std::tuple {
        field(&FailureMessage::message, "message"),
    };
};

// Whether a command waits on the keychain's own prompt to the user.
struct KeychainPromptState {
    bool waiting { false };

    static constexpr std::string_view record_name = "KeychainPromptState";
    static constexpr auto fields = std::tuple {
        field(&KeychainPromptState::waiting, "waiting"),
    };
};

namespace page_events {

// The phase of speech capture, at each change.
inline constexpr PageEvent<RecordingStatePayload> speech_recording_state { "speech://recording-state" };
// The text of a recording, when it is not empty.
inline constexpr PageEvent<TextPayload> speech_text { "speech://text" };
// The progress of a speech model's download.
inline constexpr PageEvent<SpeechDownloadProgress> speech_download_progress { "speech://download-progress" };
// A command waits on the keychain's prompt (waiting: true), or no longer does:
// the page's time-out waits for the user's answer meanwhile.
inline constexpr PageEvent<KeychainPromptState> keychain_prompt { "keychain://prompt" };
// The system could not open an address sent outside.
inline constexpr PageEvent<FailureMessage> open_failed { "opener://failed" };
// A download the shell saves failed.
inline constexpr PageEvent<FailureMessage> download_failed { "download://failed" };
// A desktop MCP sign-in whose call was answered with the address to open by
// hand has ended.
inline constexpr PageEvent<McpConnectEnded> mcp_connect_ended { "mcp://connect-ended" };

} // namespace page_events

} // namespace korvane
