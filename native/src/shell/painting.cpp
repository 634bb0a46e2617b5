/*
 * Sets an environment variable that makes the web processes paint on the CPU when EGL reports
 * nothing but software devices. choose_painting collects one extension string per device and
 * passes the list to painting_for, which holds the rule and touches neither EGL nor the
 * environment. A failure while listing devices gives an empty list, and that leaves the variable
 * unset.
 */
#include "shell/painting.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib.h>
#include <string_view>
#include <vector>

namespace korvane::shell {

namespace {

// The engine's own switch; it is read in each web process.
constexpr char const* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Whether `name` is one of the space-separated names of `extensions`.
bool has_extension(std::string_view extensions, std::string_view name)
{
    while (!extensions.empty()) {
        auto end = extensions.find(' ');
        // Whole names are compared, so "EGL_EXT_device_query" does not match inside a longer name.
        // For the last name `end` is npos and substr takes the rest.
        if (extensions.substr(0, end) == name)
            return true;
        if (end == std::string_view::npos)
            break;
        extensions.remove_prefix(end + 1);
    }
    return false;
}

// The extension list of each EGL device; none where EGL cannot list them.
std::vector<std::string> egl_device_extensions()
{
    char const* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!client || !has_extension(client, "EGL_EXT_device_enumeration")
        || !has_extension(client, "EGL_EXT_device_query"))
        return {};
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!query_devices || !query_string)
        return {};
    EGLint count = 0;
    if (!query_devices(0, nullptr, &count) || count <= 0)
        return {};
    std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
    if (!query_devices(count, devices.data(), &count))
        return {};
    std::vector<std::string> extensions;
    for (EGLint i = 0; i < count; ++i) {
        char const* list = query_string(devices[static_cast<size_t>(i)], EGL_EXTENSIONS);
        // A device without a list still gets an entry, so it counts as not software and keeps
        // painting on the GPU.
        extensions.emplace_back(list ? list : "");
    }
    return extensions;
}

} // namespace

Painting painting_for(std::span<std::string const> device_extensions)
{
    // Without this check an empty list would pass the loop and choose the CPU.
    if (device_extensions.empty())
        return Painting::Gpu;
    for (auto const& extensions : device_extensions) {
        if (!has_extension(extensions, "EGL_MESA_device_software"))
            return Painting::Gpu;
    }
    return Painting::Cpu;
}

void choose_painting()
{
    // Only presence counts: a variable set to an empty value also stops the choice here.
    if (g_getenv(cpu_painting_variable))
        return;
    auto devices = egl_device_extensions();
    if (painting_for(devices) == Painting::Cpu)
        g_setenv(cpu_painting_variable, "1", FALSE);
}

} // namespace korvane::shell
