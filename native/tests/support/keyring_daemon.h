#pragma once

#include <string>

namespace korvane::testing {

// A session bus of its own with a gnome-keyring-daemon on it, its login
// keyring created and unlocked, keeping its keyrings in a fresh folder, so that
// tests use a real Secret Service and leave the user's keychain alone.
// Started once per test process and stopped when the process ends (GLib
// keeps its first session-bus connection for the life of the process, so
// the bus cannot be swapped between tests). Points DBUS_SESSION_BUS_ADDRESS
// of this process at the bus.
//
// Returns an empty text when the daemon serves, else what went wrong.
std::string start_keyring_daemon();

} // namespace korvane::testing
