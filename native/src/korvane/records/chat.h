/*
 * Describes the JSON form of chat data: projects, conversations and their messages, recovery of
 * interrupted answers, agent runs, and the request bodies that create or update them. A
 * conversation holds messages, a message holds attachments, and a run holds events, so reading the
 * outer record reads the nested ones through their own field tuples or, for attachments, their own
 * reader. Tuple order matters, since the array form matches elements by position. Modifiers on a
 * field change how an absent value is treated: `defaulted` when reading, `omitted_when_absent`
 * when writing.
 */
#pragma once

#include "base/record.h"
#include "korvane/records/attachments.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The project_id of the conversation records is optional, so a conversation can exist without one
// of these.
struct ChatProject {
    std::string id;
    std::string user_id;
    std::string name;
    std::string created_at;
    std::string updated_at;

    static constexpr std::string_view record_name = "ChatProject";
    static constexpr auto fields = std::tuple {
        field(&ChatProject::id, "id"),
        field(&ChatProject::user_id, "user_id"),
        field(&ChatProject::name, "name"),
        field(&ChatProject::created_at, "created_at"),
        field(&ChatProject::updated_at, "updated_at"),
    };
};

// One row of the conversation list.
struct ChatConversationSummary {
    // The first five members match those of ChatConversation in name, type and order, but the two
    // types are unrelated in C++. A change to one is not carried over to the other.
    std::string id;
    std::optional<std::string> project_id;
    std::string title;
    std::string created_at;
    std::string updated_at;

    static constexpr std::string_view record_name = "ChatConversationSummary";
    static constexpr auto fields = std::tuple {
        field(&ChatConversationSummary::id, "id"),
        field(&ChatConversationSummary::project_id, "project_id"),
        field(&ChatConversationSummary::title, "title"),
        field(&ChatConversationSummary::created_at, "created_at"),
        field(&ChatConversationSummary::updated_at, "updated_at"),
    };
};

// Wraps the rows in an object, {"conversations": [...]}, in place of a bare array. With no
// conversations the vector is simply empty.
struct ChatConversationList {
    std::vector<ChatConversationSummary> conversations;

    static constexpr std::string_view record_name = "ChatConversationList";
    static constexpr auto fields = std::tuple {
        field(&ChatConversationList::conversations, "conversations"),
    };
};

// Only id, conversation_id, role and content are plain values; the other members are optional, so
// check each one before use.
struct ChatMessage {
    std::string id;
    std::string conversation_id;
    std::string role;
    std::string content;
    // An empty list is kept apart from none.
    std::optional<std::vector<ChatAttachmentRef>> attachments;
    // The elements stay raw JSON: no record describes them, so their shape is not checked here and
    // code that uses them must test types and keys itself.
    std::optional<std::vector<nlohmann::json>> activities;
    std::optional<std::vector<nlohmann::json>> citations;
    std::optional<std::vector<nlohmann::json>> tool_call_summaries;
    std::optional<std::string> error_details;
    std::optional<std::string> completion_status;
    // A json value can itself be null, so as far as the type goes there are two ways to hold
    // nothing: an empty optional and an engaged one with JSON null. Code that looks inside should
    // allow for both.
    std::optional<nlohmann::json> recovery_details;
    std::optional<std::vector<nlohmann::json>> generated_documents;
    // "up", "down" or none: the user's rating of the message.
    std::optional<std::string> feedback;

    static constexpr std::string_view record_name = "ChatMessage";
    static constexpr auto fields = std::tuple {
        field(&ChatMessage::id, "id"),
        field(&ChatMessage::conversation_id, "conversation_id"),
        field(&ChatMessage::role, "role"),
        field(&ChatMessage::content, "content"),
        field(&ChatMessage::attachments, "attachments"),
        field(&ChatMessage::activities, "activities"),
        field(&ChatMessage::citations, "citations"),
        field(&ChatMessage::tool_call_summaries, "tool_call_summaries"),
        field(&ChatMessage::error_details, "error_details"),
        field(&ChatMessage::completion_status, "completion_status"),
        field(&ChatMessage::recovery_details, "recovery_details"),
        field(&ChatMessage::generated_documents, "generated_documents"),
        field(&ChatMessage::feedback, "feedback"),
    };
};

// A conversation with all its messages.
struct ChatConversation {
    std::string id;
    std::optional<std::string> project_id;
    std::string title;
    std::string created_at;
    std::string updated_at;
    // Messages are held by value, so copying a conversation copies every message with its
    // attachments and raw JSON. Pass it by reference or move it where possible.
    std::vector<ChatMessage> messages;

    static constexpr std::string_view record_name = "ChatConversation";
    static constexpr auto fields = std::tuple {
        field(&ChatConversation::id, "id"),
        field(&ChatConversation::project_id, "project_id"),
        field(&ChatConversation::title, "title"),
        field(&ChatConversation::created_at, "created_at"),
        field(&ChatConversation::updated_at, "updated_at"),
        field(&ChatConversation::messages, "messages"),
    };
};

// Answers a ChatPartialRecoveryRequest. The status, the two delays and the activity flag are plain
// members; the ids and the character count are optional, so a caller must not assume that a
// conversation or message is named.
struct ChatPartialRecoveryResponse {
    std::string status;
    // Signed, so the type itself does not rule out a negative delay.
    std::int64_t retry_after_seconds {};
    std::int64_t recover_after_seconds {};
    bool server_recovery_active {};
    std::optional<std::string> conversation_id;
    std::optional<std::string> turn_id;
    std::optional<std::string> assistant_message_id;
    // Zero characters recovered and no count given are different states; test has_value() and not
    // the number alone.
    std::optional<std::int64_t> recovered_characters;

    static constexpr std::string_view record_name = "ChatPartialRecoveryResponse";
    static constexpr auto fields = std::tuple {
        field(&ChatPartialRecoveryResponse::status, "status"),
        field(&ChatPartialRecoveryResponse::retry_after_seconds, "retry_after_seconds"),
        field(&ChatPartialRecoveryResponse::recover_after_seconds, "recover_after_seconds"),
        field(&ChatPartialRecoveryResponse::server_recovery_active, "server_recovery_active"),
        field(&ChatPartialRecoveryResponse::conversation_id, "conversation_id"),
        field(&ChatPartialRecoveryResponse::turn_id, "turn_id"),
        field(&ChatPartialRecoveryResponse::assistant_message_id, "assistant_message_id"),
        field(&ChatPartialRecoveryResponse::recovered_characters, "recovered_characters"),
    };
};

// What the page saw of an interrupted answer. A command argument with the
// server's snake_case keys, sent on unchanged as the recovery request's body.
struct ChatPartialRecoveryRequest {
    std::string idempotency_key;
    std::string reason;
    std::string observed_answer_text;
    // Optional, so a sequence number that was never seen stays apart from a seen number 0.
    // observed_generation below has no such state and starts at 0.
    std::optional<std::int64_t> observed_conversation_seq;
    std::optional<std::int64_t> observed_turn_seq;
    std::int64_t observed_generation {};
    std::optional<std::string> last_reset_event_id;
    std::optional<std::string> last_client_event_id;

    static constexpr std::string_view record_name = "ChatPartialRecoveryRequest";
    static constexpr auto fields = std::tuple {
        field(&ChatPartialRecoveryRequest::idempotency_key, "idempotency_key"),
        field(&ChatPartialRecoveryRequest::reason, "reason"),
        field(&ChatPartialRecoveryRequest::observed_answer_text, "observed_answer_text"),
        field(&ChatPartialRecoveryRequest::observed_conversation_seq, "observed_conversation_seq"),
        field(&ChatPartialRecoveryRequest::observed_turn_seq, "observed_turn_seq"),
        field(&ChatPartialRecoveryRequest::observed_generation, "observed_generation"),
        field(&ChatPartialRecoveryRequest::last_reset_event_id, "last_reset_event_id"),
        field(&ChatPartialRecoveryRequest::last_client_event_id, "last_client_event_id"),
    };
};

// One entry of an agent run's log.
struct AgentRunEvent {
    std::string id;
    std::string run_id;
    std::string event_type;
    std::string message;
    // Raw JSON whose shape may differ between events; nothing in this record ties it to
    // event_type.
    std::optional<nlohmann::json> event_metadata;
    std::string created_at;

    static constexpr std::string_view record_name = "AgentRunEvent";
    static constexpr auto fields = std::tuple {
        field(&AgentRunEvent::id, "id"),
        field(&AgentRunEvent::run_id, "run_id"),
        field(&AgentRunEvent::event_type, "event_type"),
        field(&AgentRunEvent::message, "message"),
        field(&AgentRunEvent::event_metadata, "event_metadata"),
        field(&AgentRunEvent::created_at, "created_at"),
    };
};

// A deep-research run. Its last two fields may be left off the end of the
// array form: no generated documents, no events.
struct AgentRun {
    std::string id;
    std::string status;
    std::optional<std::string> output_summary;
    std::optional<std::string> error_details;
    // Absent and empty stay distinct here, whereas `events` is a plain vector, so left-off events
    // and an empty list both end up as an empty vector.
    std::optional<std::vector<nlohmann::json>> generated_documents;
    std::vector<AgentRunEvent> events;

    static constexpr std::string_view record_name = "AgentRun";
    // The two defaulted fields must stay last: the array form is matched by position, so only
    // trailing elements can be left off. Four elements (id, status, output_summary, error_details)
    // are enough, and a fifth is taken as generated_documents. A new required field belongs before
    // them, though that shifts the positions after it.
    static constexpr auto fields = std::tuple {
        field(&AgentRun::id, "id"),
        field(&AgentRun::status, "status"),
        field(&AgentRun::output_summary, "output_summary"),
        field(&AgentRun::error_details, "error_details"),
        field(&AgentRun::generated_documents, "generated_documents").defaulted(),
        field(&AgentRun::events, "events").defaulted(),
    };
};

// mode and task are required text, and mode is not checked against a list of values here.
struct AgentRunCreateRequest {
    std::string mode;
    std::string task;
    std::optional<std::string> scoped_korvane_path;

    static constexpr std::string_view record_name = "AgentRunCreateRequest";
    static constexpr auto fields = std::tuple {
        field(&AgentRunCreateRequest::mode, "mode"),
        field(&AgentRunCreateRequest::task, "task"),
        field(&AgentRunCreateRequest::scoped_korvane_path, "scoped_korvane_path"),
    };
};

// Carries the first message along with the new conversation's settings, so one body describes
// both. Only message is not optional.
struct ChatConversationCreateRequest {
    std::optional<std::string> title;
    std::string message;
    // Each element is written through ChatAttachmentRef's codec, as an object with `kind` first
    // and the variant's fields after it.
    std::optional<std::vector<ChatAttachmentRef>> attachments;
    std::optional<std::string> project_id;
    std::optional<std::string> scoped_korvane_path;

    static constexpr std::string_view record_name = "ChatConversationCreateRequest";
    static constexpr auto fields = std::tuple {
        field(&ChatConversationCreateRequest::title, "title"),
        field(&ChatConversationCreateRequest::message, "message"),
        field(&ChatConversationCreateRequest::attachments, "attachments"),
        field(&ChatConversationCreateRequest::project_id, "project_id"),
        field(&ChatConversationCreateRequest::scoped_korvane_path, "scoped_korvane_path"),
    };
};

// A sparse body. `project_id` is written only when the update sets the
// project, and then as null when it clears it: the outer optional says
// whether it is set, the inner one holds the project.
struct ChatConversationUpdateRequest {
    // Three states: an empty outer optional leaves the key out, an engaged outer with an empty
    // inner writes "project_id": null, and an inner "p1" writes "project_id": "p1". Assigning
    // std::nullopt empties the outer one and so means no change; to clear the project, call
    // project_id.emplace().
    std::optional<std::optional<std::string>> project_id;
    // Has only two states, so a title can be set or left alone but not sent as null. An engaged
    // empty string still counts as set and is written.
    std::optional<std::string> title;

    static constexpr std::string_view record_name = "ChatConversationUpdateRequest";
    // Without omitted_when_absent, an update of the title alone would also carry a project_id key,
    // and null there means clearing the project. With both members absent the body is an empty
    // object.
    static constexpr auto fields = std::tuple {
        field(&ChatConversationUpdateRequest::project_id, "project_id").omitted_when_absent(),
        field(&ChatConversationUpdateRequest::title, "title").omitted_when_absent(),
    };
};

// The body does not name the conversation it belongs to, so the caller has to convey that outside
// this record.
struct ChatMessageCreateRequest {
    std::string message;
    std::optional<std::vector<ChatAttachmentRef>> attachments;

    static constexpr std::string_view record_name = "ChatMessageCreateRequest";
    static constexpr auto fields = std::tuple {
        field(&ChatMessageCreateRequest::message, "message"),
        field(&ChatMessageCreateRequest::attachments, "attachments"),
    };
};

} // namespace korvane
