/*
 * ALSA is loaded at run time and asked for a device that does not exist, and its complaint must
 * arrive as exactly one GLib debug message in the audio log domain. The handler keep collects
 * debug messages in the test's vector, so it is installed before the routing is switched on and
 * the device is opened.
 */
#include "lib/audio/audio_diagnostics.h"

#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

void keep(gchar const*, GLogLevelFlags level, gchar const* message, gpointer data)
{
    if (level & G_LOG_LEVEL_DEBUG)
        static_cast<std::vector<std::string>*>(data)->push_back(message);
}

// ALSA's complaint about a device it cannot open lands in the debug log, not on standard error.
TEST(AudioDiagnostics, AlsaErrorsGoToTheDebugLog)
{
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(alsa, nullptr) << dlerror();
    using PcmOpen = int (*)(void** pcm, char const* name, int stream, int mode);
    auto pcm_open = reinterpret_cast<PcmOpen>(dlsym(alsa, "snd_pcm_open"));
    ASSERT_NE(pcm_open, nullptr);

    std::vector<std::string> logged;
    guint handler = g_log_set_handler(audio_log_domain, G_LOG_LEVEL_MASK, keep, &logged);
    route_audio_diagnostics_to_debug_log();
    void* pcm = nullptr;
    EXPECT_LT(pcm_open(&pcm, "korvane-no-such-device", 0, 0), 0);
    // The handler holds the address of the local vector, so it must be gone before the test
    // returns.
    g_log_remove_handler(audio_log_domain, handler);

    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Unknown PCM korvane-no-such-device"), std::string::npos) << logged[0];
}

} // namespace
} // namespace korvane
