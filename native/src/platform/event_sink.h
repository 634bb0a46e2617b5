#pragma once

#include <string>

namespace korvane {

// Delivers named events to the page (for example "speech://text"), each with
// the JSON text of its payload. Callable from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string const& name, std::string payload_json) = 0;
};

} // namespace korvane
