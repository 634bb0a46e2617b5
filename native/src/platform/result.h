#pragma once

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvane {

// Wraps an error so that it can be told apart from a value of the same type.
template <class E> struct Unexpected {
    E error;
};

template <class E> Unexpected<std::decay_t<E>> unexpected(E&& error)
{
    return { std::forward<E>(error) };
}

class BadResultAccess : public std::logic_error {
public:
    BadResultAccess()
        : std::logic_error("value() called on a failed Result")
    {
    }
};

// A value or an error, in the manner of std::expected (not in g++ 12).
// Besides `unexpected(e)`, an E converts to a failed Result directly, which
// keeps `return KorvaneError::backend(...)` short; T and E must then differ.
template <class T, class E> class [[nodiscard]] Result {
    static_assert(!std::is_same_v<T, E>, "use unexpected() explicitly where T and E are the same");

public:
    using value_type = T;
    using error_type = E;

    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }
    template <class G>
    Result(Unexpected<G> failure)
        : m_state(std::in_place_index<1>, std::move(failure.error))
    {
    }

    bool has_value() const { return m_state.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() &
    {
        check();
        return std::get<0>(m_state);
    }
    T const& value() const&
    {
        check();
        return std::get<0>(m_state);
    }
    T&& value() &&
    {
        check();
        return std::get<0>(std::move(m_state));
    }

    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }

    E& error() & { return std::get<1>(m_state); }
    E const& error() const& { return std::get<1>(m_state); }
    E&& error() && { return std::get<1>(std::move(m_state)); }

    template <class U> T value_or(U&& fallback) const&
    {
        return has_value() ? std::get<0>(m_state) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    void check() const
    {
        if (!has_value())
            throw BadResultAccess();
    }

    std::variant<T, E> m_state;
};

// Success without a value, or an error.
template <class E> class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    Result(E error)
        : m_error(std::move(error))
    {
    }
    template <class G>
    Result(Unexpected<G> failure)
        : m_error(std::move(failure.error))
    {
    }

    bool has_value() const { return !m_error.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const
    {
        if (m_error)
            throw BadResultAccess();
    }

    E& error() & { return *m_error; }
    E const& error() const& { return *m_error; }
    E&& error() && { return std::move(*m_error); }

private:
    std::optional<E> m_error;
};

} // namespace korvane
