/*
 * Move-only holder that gives up its one GObject reference when destroyed, reset or assigned over;
 * the raw-pointer constructor takes over a reference the caller already has, while ref() adds a
 * new one.
 */
#pragma once

#include <glib-object.h>
#include <utility>

namespace korvane {

// Owns one reference to a GObject.
template <typename T> class GObjectPtr {
public:
    GObjectPtr() = default;
    explicit GObjectPtr(T* adopted)
        : m_ptr(adopted)
    {
    }
    GObjectPtr(GObjectPtr const&) = delete;
    GObjectPtr& operator=(GObjectPtr const&) = delete;
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_ptr(std::exchange(other.m_ptr, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }
    ~GObjectPtr() { reset(); }

    static GObjectPtr ref(T* borrowed)
    {
        if (borrowed)
            g_object_ref(borrowed);
        return GObjectPtr(borrowed);
    }

    void reset()
    {
        // The member is nulled before the unref, so code run by the object's disposal finds this
        // holder already empty.
        if (m_ptr)
            g_object_unref(std::exchange(m_ptr, nullptr));
    }

    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr { nullptr };
};

} // namespace korvane
