#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace korvane {

// Where reading JSON text stopped: line from 1, column counted in bytes.
struct TextPosition {
    std::size_t line { 1 };
    std::size_t column { 0 };

    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// The failure of a record or JSON reader. Failures of text reading carry the
// position at which reading stopped; failures over parsed values have none.
class DecodeError {
public:
    DecodeError() = default;
    explicit DecodeError(std::string message, std::optional<TextPosition> position = std::nullopt)
        : m_message(std::move(message))
        , m_position(position)
    {
    }

    const std::string& message() const { return m_message; }
    const std::optional<TextPosition>& position() const { return m_position; }
    void set_position(TextPosition position) { m_position = position; }

    // The message, followed by " at line {line} column {column}" when there is a position.
    std::string display() const
    {
        if (!m_position)
            return m_message;
        return m_message + " at line " + std::to_string(m_position->line) + " column "
            + std::to_string(m_position->column);
    }

private:
    std::string m_message;
    std::optional<TextPosition> m_position;
};

// A decoded value or the DecodeError that stopped it.
template <class T> class DecodeResult {
public:
    DecodeResult(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    DecodeResult(DecodeError error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const DecodeError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, DecodeError> m_state;
};

} // namespace korvane
