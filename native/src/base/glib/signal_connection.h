#pragma once

#include "base/glib/gobject_ptr.h"

#include <utility>

namespace korvane {

// One handler connected to a GObject's signal, disconnected when this goes:
// for a handler whose data is its owner and whose object may outlive that
// owner (the engine's default context lives as long as the process). It holds
// a reference to the object, so the disconnect never reaches a freed one.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, char const* signal, GCallback handler, gpointer data)
        : m_object(GObjectPtr<GObject>::ref(G_OBJECT(instance)))
        , m_id(g_signal_connect(instance, signal, handler, data))
    {
    }
    SignalConnection(SignalConnection const&) = delete;
    SignalConnection& operator=(SignalConnection const&) = delete;
    SignalConnection(SignalConnection&& other) noexcept
        : m_object(std::move(other.m_object))
        , m_id(std::exchange(other.m_id, 0))
    {
    }
    SignalConnection& operator=(SignalConnection&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            m_object = std::move(other.m_object);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }

    void disconnect()
    {
        if (m_id)
            g_signal_handler_disconnect(m_object.get(), std::exchange(m_id, 0));
        m_object.reset();
    }

    bool connected() const { return m_id != 0; }

private:
    GObjectPtr<GObject> m_object;
    gulong m_id { 0 };
};

} // namespace korvane
