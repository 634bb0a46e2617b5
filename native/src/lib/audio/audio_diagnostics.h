#pragma once

namespace korvane {

// The log domain of the audio libraries' own diagnostics.
inline constexpr char const audio_log_domain[] = "korvane-audio";

// Sends what the libraries under PortAudio (ALSA, JACK) say about the devices
// they probe to the program's log at debug level (GLib's log, domain
// "korvane-audio": shown with G_MESSAGES_DEBUG=korvane-audio), not to the
// terminal: opening the audio layer on a machine without JACK or with odd ALSA
// devices prints hundreds of lines otherwise. Run once at start, before the
// audio layer is first opened; a library that is not loaded is left alone.
void route_audio_diagnostics_to_debug_log();

} // namespace korvane
