#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// The password of the login keyring there.
inline constexpr std::string_view keyring_password = "korvane-test";

// The keyring daemon, and beside it on its bus a stand-in for the system
// prompter (e2e/desktop/keyring-prompter.py) that answers each prompt at once:
// the password prompts as `answers` says in turn ("password" for the login
// keyring's password, "cancel" to dismiss it, "ignore" to leave it open; comma separated, the last for
// every later prompt). A prompter with other answers is replaced.
//
// Returns an empty text when both serve, else what went wrong.
std::string start_keyring_prompter(std::string_view answers = "password");

// Ends the stand-in prompter: the keyring daemon then has no way to ask the
// user. Returns an empty text once it is gone, else what went wrong.
std::string stop_keyring_prompter();

// How many lines of the stand-in prompter's output so far are `line`.
std::size_t prompter_lines(std::string_view line);

// Waits until the stand-in prompter has written `line` more than `seen` times:
// the daemon has handed it the prompt. Returns an empty text then, else what
// went wrong.
std::string await_prompter_line(std::string_view line, std::size_t seen);

// Ends the keyring daemon and starts it again without unlocking it, as after
// a reboot: the login keyring it keeps on disk is locked until the user
// unlocks it at a prompt.
//
// Returns an empty text when it serves again, else what went wrong.
std::string restart_keyring_daemon_locked();

// Locks the default collection, as the system does on a timer or at screen
// lock. Returns an empty text once it is locked, else what went wrong.
std::string lock_default_collection();

} // namespace korvane::testing
