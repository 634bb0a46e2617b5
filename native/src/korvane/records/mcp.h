/*
 * Models the MCP server connections a user can list, create and change, and the catalogue entries
 * that may hold one. Connections come back as `McpConnection`; a new one is sent as
 * `McpConnectionRequest` and a change as `McpConnectionUpdateRequest`. The two requests have the
 * same twelve keys but treat an unset field differently: the first writes null, the second leaves
 * the key out. Header and environment values appear in the requests only, so a connection that was
 * read cannot be turned back into a complete request.
 */
#pragma once

#include "base/record.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

using TextMap = std::map<std::string, std::string>;

// One MCP server connection as the server stores it. Secrets travel one way:
// a connection reports only whether header and environment values are stored
// and under which names, never the values.
struct McpConnection {
    std::string id;
    std::optional<std::string> app_key;
    std::string label;
    // Plain text, not an enum, and nothing here ties it to the fields that follow. `url` and
    // `command` are both optional, so a record with both or with neither also decodes, and the
    // caller must check for the one it needs.
    std::string transport;
    std::optional<std::string> url;
    std::optional<std::string> command;
    // None and an empty list are different values here: the first means no list was given, the
    // second a list without elements.
    std::optional<std::vector<std::string>> args;
    std::optional<std::string> cwd;
    std::optional<std::string> bearer_token_env_var;
    // Comes back with its values, unlike the headers covered by `has_headers` and `header_keys`.
    // Only text that may be shown again belongs in this map.
    std::optional<TextMap> header_env;
    std::optional<std::vector<std::string>> env_passthrough;
    bool enabled {};
    // Required, while the list of names in `header_keys` is optional. Use this flag to learn
    // whether headers are stored, since a missing list does not prove that there are none.
    // `has_env` and `env_keys` relate in the same way.
    bool has_headers {};
    bool has_env {};
    std::optional<std::vector<std::string>> header_keys;
    std::optional<std::vector<std::string>> env_keys;
    bool auth_required {};
    std::optional<std::string> last_error;
    std::string created_at;
    std::string updated_at;

    static constexpr std::string_view record_name = "McpConnection";
    static constexpr auto fields = std::tuple {
        field(&McpConnection::id, "id"),
        field(&McpConnection::app_key, "app_key"),
        field(&McpConnection::label, "label"),
        field(&McpConnection::transport, "transport"),
        field(&McpConnection::url, "url"),
        field(&McpConnection::command, "command"),
        field(&McpConnection::args, "args"),
        field(&McpConnection::cwd, "cwd"),
        field(&McpConnection::bearer_token_env_var, "bearer_token_env_var"),
        field(&McpConnection::header_env, "header_env"),
        field(&McpConnection::env_passthrough, "env_passthrough"),
        field(&McpConnection::enabled, "enabled"),
        field(&McpConnection::has_headers, "has_headers"),
        field(&McpConnection::has_env, "has_env"),
        field(&McpConnection::header_keys, "header_keys"),
        field(&McpConnection::env_keys, "env_keys"),
        field(&McpConnection::auth_required, "auth_required"),
        field(&McpConnection::last_error, "last_error"),
        field(&McpConnection::created_at, "created_at"),
        field(&McpConnection::updated_at, "updated_at"),
    };
};

// One entry of the managed MCP app catalogue, with the user's connection.
struct ManagedMcpApp {
    std::string app_key;
    std::string label;
    std::string transport;
    std::string url;
    // None when the user has no connection for this app. It is held by value, so `McpConnection`
    // has to be fully defined above this struct.
    std::optional<McpConnection> connection;

    static constexpr std::string_view record_name = "ManagedMcpApp";
    static constexpr auto fields = std::tuple {
        field(&ManagedMcpApp::app_key, "app_key"),
        field(&ManagedMcpApp::label, "label"),
        field(&ManagedMcpApp::transport, "transport"),
        field(&ManagedMcpApp::url, "url"),
        field(&ManagedMcpApp::connection, "connection"),
    };
};

// The payload of a new connection; written whole, a none as null.
struct McpConnectionRequest {
    std::string label;
    std::string transport;
    // Unset, this goes out as "url": null, because its table entry lacks `.omitted_when_absent()`.
    // Adding that mark would change the body from a full statement of the connection to a partial
    // one.
    std::optional<std::string> url;
    std::optional<std::string> command;
    std::optional<std::vector<std::string>> args;
    std::optional<std::string> cwd;
    std::optional<std::string> bearer_token_env_var;
    // Holds the header values themselves, so take care not to log a request whole. As a std::map
    // it keeps one value per exact name and iterates in key order, so the order in which headers
    // were entered is lost.
    std::optional<TextMap> headers;
    std::optional<TextMap> header_env;
    std::optional<TextMap> env;
    std::optional<std::vector<std::string>> env_passthrough;
    // False unless set, so C++ code that builds a request and forgets this field asks for a
    // disabled connection.
    bool enabled {};

    static constexpr std::string_view record_name = "McpConnectionRequest";
    static constexpr auto fields = std::tuple {
        field(&McpConnectionRequest::label, "label"),
        field(&McpConnectionRequest::transport, "transport"),
        field(&McpConnectionRequest::url, "url"),
        field(&McpConnectionRequest::command, "command"),
        field(&McpConnectionRequest::args, "args"),
        field(&McpConnectionRequest::cwd, "cwd"),
        field(&McpConnectionRequest::bearer_token_env_var, "bearer_token_env_var"),
        field(&McpConnectionRequest::headers, "headers"),
        field(&McpConnectionRequest::header_env, "header_env"),
        field(&McpConnectionRequest::env, "env"),
        field(&McpConnectionRequest::env_passthrough, "env_passthrough"),
        field(&McpConnectionRequest::enabled, "enabled"),
    };
};

// The payload of a connection update: a sparse body. A field given as null
// reads as absent and is left out, so the page cannot send null through it.
struct McpConnectionUpdateRequest {
    // Each field is optional and marked `.omitted_when_absent()`, so the body names just what
    // changes. With nothing set it is an empty object. A new field needs both parts, or each
    // update would carry its key.
    std::optional<std::string> label;
    std::optional<std::string> transport;
    std::optional<std::string> url;
    std::optional<std::string> command;
    // An empty list counts as given and is written as [], which is how to ask for no arguments;
    // none leaves the key out.
    std::optional<std::vector<std::string>> args;
    std::optional<std::string> cwd;
    std::optional<std::string> bearer_token_env_var;
    std::optional<TextMap> headers;
    std::optional<TextMap> header_env;
    std::optional<TextMap> env;
    std::optional<std::vector<std::string>> env_passthrough;
    // Optional around a bool, so there are three states: with only this set to false the body is
    // {"enabled": false}, and with none the key is missing. Test it with has_value(), because the
    // optional itself converts to true even when it holds false.
    std::optional<bool> enabled;

    static constexpr std::string_view record_name = "McpConnectionUpdateRequest";
    static constexpr auto fields = std::tuple {
        field(&McpConnectionUpdateRequest::label, "label").omitted_when_absent(),
        field(&McpConnectionUpdateRequest::transport, "transport").omitted_when_absent(),
        field(&McpConnectionUpdateRequest::url, "url").omitted_when_absent(),
        field(&McpConnectionUpdateRequest::command, "command").omitted_when_absent(),
        field(&McpConnectionUpdateRequest::args, "args").omitted_when_absent(),
        field(&McpConnectionUpdateRequest::cwd, "cwd").omitted_when_absent(),
        field(&McpConnectionUpdateRequest::bearer_token_env_var, "bearer_token_env_var").omitted_when_absent(),
        field(&McpConnectionUpdateRequest::headers, "headers").omitted_when_absent(),
        field(&McpConnectionUpdateRequest::header_env, "header_env").omitted_when_absent(),
        field(&McpConnectionUpdateRequest::env, "env").omitted_when_absent(),
        field(&McpConnectionUpdateRequest::env_passthrough, "env_passthrough").omitted_when_absent(),
        field(&McpConnectionUpdateRequest::enabled, "enabled").omitted_when_absent(),
    };
};

} // namespace korvane
