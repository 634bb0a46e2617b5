#pragma once

#include "platform/result.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace korvane {

// The error of locking a mutex whose earlier holder left by an exception.
struct PoisonedLock { };

// A mutex around a value that marks itself "poisoned" when a holder leaves by
// an exception: the value may be half-updated, so later lockers are told
// instead of trusting it. The mark is permanent; nothing clears it.
template <class T> class PoisonableMutex {
public:
    // Holds the lock; gives access to the value. Leaving its scope by an
    // exception (one thrown after the guard was taken) poisons the mutex.
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr))
            , m_exceptions_at_lock(other.m_exceptions_at_lock)
        {
        }
        Guard& operator=(Guard&&) = delete;
        Guard(Guard const&) = delete;
        Guard& operator=(Guard const&) = delete;

        ~Guard() { release(); }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

        // Unlocks before the end of the scope.
        void release()
        {
            if (!m_owner)
                return;
            if (std::uncaught_exceptions() > m_exceptions_at_lock)
                m_owner->m_poisoned.store(true, std::memory_order_release);
            std::exchange(m_owner, nullptr)->m_mutex.unlock();
        }

    private:
        friend class PoisonableMutex;
        explicit Guard(PoisonableMutex& owner)
            : m_owner(&owner)
            , m_exceptions_at_lock(std::uncaught_exceptions())
        {
        }

        PoisonableMutex* m_owner;
        int m_exceptions_at_lock;
    };

    template <class... Args>
    explicit PoisonableMutex(Args&&... args)
        : m_value(std::forward<Args>(args)...)
    {
    }
    PoisonableMutex(PoisonableMutex const&) = delete;
    PoisonableMutex& operator=(PoisonableMutex const&) = delete;

    // Waits for the lock. When the mutex is poisoned the lock is released at
    // once and PoisonedLock returned.
    Result<Guard, PoisonedLock> lock()
    {
        m_mutex.lock();
        Guard guard(*this);
        if (is_poisoned()) {
            guard.m_owner = nullptr;
            m_mutex.unlock();
            return PoisonedLock {};
        }
        return guard;
    }

    // For state that stays usable after a failed holder: locks whatever the mark.
    Guard lock_ignoring_poison()
    {
        m_mutex.lock();
        return Guard(*this);
    }

    bool is_poisoned() const { return m_poisoned.load(std::memory_order_acquire); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned { false };
    T m_value;
};

} // namespace korvane
