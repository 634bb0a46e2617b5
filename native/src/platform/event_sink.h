#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace korvane {

// Delivers named events to the page (for example "speech://text").
// Callable from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string const& name, nlohmann::json const& payload) = 0;
};

}
