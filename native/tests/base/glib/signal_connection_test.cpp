/*
 * Counts how often a handler hears a GSimpleAction's signal to show when a SignalConnection is
 * live. The probe connects, emits through the action and compares the count after the connection
 * is moved, replaced, disconnected or destroyed.
 */
#include "base/glib/signal_connection.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace korvane {
namespace {

// An object with a signal to emit at will: an action's "activate".
struct Action {
    GObjectPtr<GSimpleAction> action { g_simple_action_new("probe", nullptr) };
    int heard { 0 };

    // The handler gets this probe's address as its data, so the probe must stay in place while the
    // connection lives.
    SignalConnection listen()
    {
        return SignalConnection(action.get(), "activate",
            G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { ++static_cast<Action*>(data)->heard; }), this);
    }
    // The action was created without a parameter type, so it is activated with a null parameter.
    void emit() { g_action_activate(G_ACTION(action.get()), nullptr); }
};

TEST(SignalConnection, TheHandlerRunsUntilTheConnectionGoes)
{
    Action probe;
    {
        auto connection = probe.listen();
        EXPECT_TRUE(connection.connected());
        probe.emit();
        EXPECT_EQ(probe.heard, 1);
    }
    probe.emit();
    EXPECT_EQ(probe.heard, 1);
}

TEST(SignalConnection, AMovedConnectionIsDisconnectedOnceByItsLastOwner)
{
    Action probe;
    SignalConnection kept;
    {
        auto first = probe.listen();
        kept = std::move(first);
        EXPECT_FALSE(first.connected());
    }
    probe.emit();
    EXPECT_EQ(probe.heard, 1);
    // Taking another disconnects the one held before.
    auto other = probe.listen();
    // Both connections are live before this line. If the old one stayed, the next emit would raise
    // the count from 1 to 3 instead of 2.
    kept = std::move(other);
    probe.emit();
    EXPECT_EQ(probe.heard, 2);
    kept.disconnect();
    probe.emit();
    EXPECT_EQ(probe.heard, 2);
}

TEST(SignalConnection, KeepsTheObjectUntilItDisconnects)
{
    Action probe;
    GObject* object = G_OBJECT(probe.action.get());
    // GObject sets the variable to null when the object is finalized, which lets the test see the
    // moment it dies.
    g_object_add_weak_pointer(object, reinterpret_cast<gpointer*>(&object));
    auto connection = probe.listen();
    // Drops the probe's own reference, so from here the connection is what keeps the action alive.
    probe.action.reset();
    ASSERT_NE(object, nullptr);
    g_action_activate(G_ACTION(object), nullptr);
    EXPECT_EQ(probe.heard, 1);
    connection.disconnect();
    EXPECT_EQ(object, nullptr);
}

} // namespace
} // namespace korvane
