// Where the engine paints: on the CPU only where the machine's GL is Mesa's
// software renderer alone, and never against the environment's own choice.
#include "shell/painting.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <ostream>
#include <string>
#include <vector>

namespace korvane::shell {
namespace {

// One string per device, holding its extensions separated by spaces.
struct Case {
    char const* name;
    std::vector<std::string> devices;
    Painting expected;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(Case const& c, std::ostream* out)
{
    *out << c.name;
}

class PaintingFor : public testing::TestWithParam<Case> { };

// The software mark must be a whole word in the list, at any position, and one device without it
// is enough for the GPU. An empty list also means GPU: no device is no proof of software
// rendering.
TEST_P(PaintingFor, ChoosesTheCpuOnlyWhereEveryDeviceIsSoftware)
{
    EXPECT_EQ(painting_for(GetParam().devices), GetParam().expected);
}

constexpr char const* software = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
constexpr char const* mesa_gpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
constexpr char const* nvidia = "EGL_NV_device_cuda EGL_EXT_device_drm EGL_EXT_device_drm_render_node";

// The last argument turns the case names into test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Devices, PaintingFor,
    testing::Values(Case { "no_device_listed", {}, Painting::Gpu },
        Case { "software_alone", { software }, Painting::Cpu },
        Case { "software_named_last", { "EGL_EXT_device_drm_render_node EGL_MESA_device_software" }, Painting::Cpu },
        Case { "mesa_gpu_beside_software", { mesa_gpu, software }, Painting::Gpu },
        Case { "other_vendor_gpu_beside_software", { software, nvidia }, Painting::Gpu },
        Case { "device_without_extensions", { "" }, Painting::Gpu },
        Case { "longer_name_with_the_same_start", { "EGL_MESA_device_software_x" }, Painting::Gpu }),
    [](auto const& info) { return std::string(info.param.name); });

// Both values are tried, so a choice that happens to equal the function's own pick cannot hide an
// overwrite.
TEST(ChoosePainting, KeepsTheEnvironmentsOwnChoice)
{
    for (char const* value : { "0", "1" }) {
        g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", value, TRUE);
        choose_painting();
        EXPECT_STREQ(g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"), value);
    }
    // The environment is shared by the process, so the variable is removed for later tests.
    g_unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

} // namespace
} // namespace korvane::shell
