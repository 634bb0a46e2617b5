#pragma once

#include <string>

namespace korvane {

// Delivers named events to the page, each with the JSON text of its payload;
// the events and their payloads are tabled in base/page_events.h. Callable
// from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string const& name, std::string payload_json) = 0;
};

} // namespace korvane
