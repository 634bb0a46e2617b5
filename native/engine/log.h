#pragma once

#include <string_view>

namespace korvane::engine {

enum class LogLevel {
    Info,
    Warning,
};

// Where the engine's diagnostics go. The engine takes an optional sink; with
// none, its diagnostics (and ONNX Runtime's own, always) are dropped.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view message) = 0;
};

} // namespace korvane::engine
