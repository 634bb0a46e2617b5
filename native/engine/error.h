#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <variant>

namespace korvane::engine {

// The speech engine's error. Every failure of loading or running a model is
// one of these; nothing the engine does throws past its public functions.
class TranscribeError {
public:
    enum class Kind {
        ModelNotFound,
        Inference,
        Audio,
        Config,
        Io,
        Other,
    };

    static TranscribeError model_not_found(std::filesystem::path const& path);
    static TranscribeError inference(std::string message);
    static TranscribeError audio(std::string message);
    static TranscribeError config(std::string message);
    // An I/O failure; `message` is the I/O error's own text.
    static TranscribeError io(std::string message);
    static TranscribeError other(std::string message);

    Kind kind() const { return m_kind; }
    // The bare message, without the kind's prefix.
    std::string const& message() const { return m_message; }
    // The text shown to the user, for example "inference error: Missing output: outputs".
    std::string display() const;

private:
    TranscribeError(Kind kind, std::string message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

    Kind m_kind;
    std::string m_message;
};

// A value or a TranscribeError.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(TranscribeError error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    T const& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }

    TranscribeError const& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, TranscribeError> m_state;
};

} // namespace korvane::engine
