/*
 * Redirects the messages of two audio libraries into GLib's debug log. The installer looks up each
 * library's handler setter by name at run time and, where it exists, registers a callback that
 * formats the message and logs it; a missing setter is skipped.
 */
#include "lib/audio/audio_diagnostics.h"

#include "base/glib/glib_handles.h"

#include <cstdarg>
#include <dlfcn.h>
#include <glib.h>
#include <initializer_list>

namespace korvane {

namespace {

// The handler types of libasound and libjack, looked up at run time: PortAudio
// loads whichever of them it was built with, and the program needs neither.
using AlsaErrorHandler = void (*)(char const* file, int line, char const* function, int error, char const* format, ...);
using AlsaSetHandler = int (*)(AlsaErrorHandler handler);
using JackMessageHandler = void (*)(char const* message);
using JackSetHandler = void (*)(JackMessageHandler handler);

void alsa_diagnostic(char const* file, int line, char const* function, int error, char const* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    auto text = GCharPtr(g_strdup_vprintf(format, arguments));
    va_end(arguments);
    // The message is expanded first because `g_log` takes its own format and arguments. Null file
    // and function names print as "?".
    g_log(audio_log_domain, G_LOG_LEVEL_DEBUG, "ALSA %s:%d (%s): %s (error %d)", file ? file : "?", line,
        function ? function : "?", text.get(), error);
}

void jack_diagnostic(char const* message)
{
    g_log(audio_log_domain, G_LOG_LEVEL_DEBUG, "JACK: %s", message ? message : "");
}

template <class Function> Function loaded(char const* name)
{
    // The lookup sees only libraries already loaded with globally visible symbols and gives null
    // otherwise, so installing handlers before such a load has no effect.
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

} // namespace

void route_audio_diagnostics_to_debug_log()
{
    if (auto set = loaded<AlsaSetHandler>("snd_lib_error_set_handler"))
        set(alsa_diagnostic);
    for (char const* name : { "jack_set_error_function", "jack_set_info_function" }) {
        if (auto set = loaded<JackSetHandler>(name))
            set(jack_diagnostic);
    }
}

} // namespace korvane
