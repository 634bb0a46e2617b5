#include "transcription/audio.h"

#include "tests/transcription/speech_test_support.h"

#include "fakes/fake_audio_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::FakeAudioHost;
using testing::FakeBuffer;
using testing::FakeDevice;

std::vector<float> recorded(const SampleBuffer& buffer)
{
    return *buffer->lock_ignoring_poison();
}

struct ConversionCase {
    const char* name;
    FakeBuffer input;
    std::uint16_t channels;
    std::vector<float> expected;
};

void PrintTo(const ConversionCase& c, std::ostream* out)
{
    *out << c.name;
}

class Conversion : public ::testing::TestWithParam<ConversionCase> { };

TEST_P(Conversion, AppendsMonoFloats)
{
    const auto& c = GetParam();
    SampleBuffer buffer = make_sample_buffer();
    append_input_buffer({ c.input.format, c.input.bytes.data(), c.input.samples }, c.channels, buffer);
    EXPECT_EQ(recorded(buffer), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, Conversion,
    ::testing::Values(
        ConversionCase { "f32_stereo_averaged", FakeBuffer::f32({ 0.5f, -0.5f, 1.0f, 1.0f }), 2, { 0.0f, 1.0f } },
        ConversionCase { "f32_mono_unchanged", FakeBuffer::f32({ 0.25f, -1.0f }), 1, { 0.25f, -1.0f } },
        ConversionCase {
            "trailing_partial_frame_dropped", FakeBuffer::f32({ 0.1f, 0.3f, 0.5f, 0.7f, 0.9f }), 2, { 0.2f, 0.6f } },
        ConversionCase { "three_channels", FakeBuffer::f32({ 0.3f, 0.3f, 0.3f, 0.0f, 0.0f, 0.0f, 1.0f }), 3,
            { (0.3f + 0.3f + 0.3f) / 3.0f, 0.0f } },
        ConversionCase { "zero_channels_append_nothing", FakeBuffer::f32({ 0.5f, 0.5f }), 0, {} },
        ConversionCase { "i16_full_range", FakeBuffer::i16({ -32768, 16384, 0, 32767 }), 1,
            { -1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f } },
        ConversionCase { "i16_stereo", FakeBuffer::i16({ -32768, 0, 16384, 16384 }), 2, { -0.5f, 0.5f } },
        ConversionCase { "u16_full_range", FakeBuffer::u16({ 0, 32768, 49152, 65535 }), 1,
            { -1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f } },
        ConversionCase { "u16_odd_trailing_sample", FakeBuffer::u16({ 0, 0, 65535 }), 2, { -1.0f } },
        ConversionCase { "unsupported_format_appends_nothing",
            FakeBuffer { SampleFormat::I24, std::vector<unsigned char>(6), 2 }, 1, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppendMono, AppendsAfterWhatIsRecorded)
{
    SampleBuffer buffer = make_sample_buffer();
    std::vector<float> first { 0.1f, 0.2f };
    std::vector<float> second { 0.3f };
    append_mono_f32(first, 1, buffer);
    append_mono_f32(second, 1, buffer);
    EXPECT_EQ(recorded(buffer), (std::vector<float> { 0.1f, 0.2f, 0.3f }));
}

TEST(AppendMono, PoisonedBufferDropsTheSamples)
{
    SampleBuffer buffer = make_sample_buffer();
    try {
        auto guard = buffer->lock_ignoring_poison();
        guard->push_back(0.5f);
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(buffer->is_poisoned());
    std::vector<float> more { 0.25f };
    append_mono_f32(more, 1, buffer);
    EXPECT_EQ(recorded(buffer), (std::vector<float> { 0.5f }));
}

struct ListingCase {
    const char* name;
    std::vector<FakeDevice> devices;
    std::optional<std::size_t> default_index;
    std::vector<InputDevice> expected;
};

void PrintTo(const ListingCase& c, std::ostream* out)
{
    *out << c.name;
}

class Listing : public ::testing::TestWithParam<ListingCase> { };

TEST_P(Listing, ListsInputDevicesByName)
{
    const auto& c = GetParam();
    FakeAudioHost host;
    for (const auto& device : c.devices)
        host.add_device(device);
    host.set_default(c.default_index);
    auto listed = list_input_devices(host);
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(*listed, c.expected);
}

FakeDevice named(std::string name, bool input = true)
{
    FakeDevice device;
    device.name = std::move(name);
    device.input = input;
    return device;
}

FakeDevice unnamed()
{
    FakeDevice device;
    device.name = std::nullopt;
    return device;
}

INSTANTIATE_TEST_SUITE_P(Hosts, Listing,
    ::testing::Values(ListingCase { "default_marked", { named("Built-in"), named("USB Mic") }, 1,
                          { { "Built-in", "Built-in", false }, { "USB Mic", "USB Mic", true } } },
        ListingCase { "outputs_and_unnamed_left_out", { named("Speakers", false), unnamed(), named("Mic") }, 2,
            { { "Mic", "Mic", true } } },
        ListingCase { "no_default_device", { named("Mic") }, std::nullopt, { { "Mic", "Mic", false } } },
        ListingCase { "only_the_default_when_no_input_is_listed", { named("Loopback", false) }, 0,
            { { "Loopback", "Loopback", true } } },
        ListingCase { "nothing_at_all", { named("Speakers", false) }, std::nullopt, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Listing, EnumerationFailureIsAnAudioError)
{
    FakeAudioHost host;
    host.fail_enumeration("backend gone");
    auto listed = list_input_devices(host);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), TranscriptionError::audio("Failed to enumerate input devices: backend gone"));
}

TEST(Listing, WritesTheDocumentedKeys)
{
    EXPECT_EQ(write_record(InputDevice { "Mic", "Mic", true }), R"({"id":"Mic","label":"Mic","isDefault":true})");
}

TEST(DeviceChoice, PicksTheFirstInputWithTheExactName)
{
    FakeAudioHost host;
    FakeDevice output = named("Mic", false);
    FakeDevice first = named("Mic");
    first.config = InputConfig { 44100, 2, SampleFormat::I16 };
    FakeDevice second = named("Mic");
    host.add_device(output);
    host.add_device(first);
    host.add_device(second);
    auto chosen = choose_input_device(host, std::string("Mic"));
    ASSERT_TRUE(chosen) << chosen.error().message;
    EXPECT_EQ(chosen->config, (InputConfig { 44100, 2, SampleFormat::I16 }));
}

TEST(DeviceChoice, EmptyNameMatchesADeviceWithoutName)
{
    FakeAudioHost host;
    host.add_device(unnamed());
    auto chosen = choose_input_device(host, std::string());
    EXPECT_TRUE(chosen);
}

TEST(DeviceChoice, Failures)
{
    FakeAudioHost host;
    FakeDevice broken = named("Broken");
    broken.config = std::string("device busy");
    host.add_device(named("Mic"));
    host.add_device(broken);

    auto missing = choose_input_device(host, std::string("Headset"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), TranscriptionError::audio("Input device 'Headset' not found"));

    auto no_default = choose_input_device(host, std::nullopt);
    ASSERT_FALSE(no_default);
    EXPECT_EQ(no_default.error(), TranscriptionError::audio("No default input device available"));

    auto config = choose_input_device(host, std::string("Broken"));
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), TranscriptionError::audio("Failed to get input config: device busy"));

    host.fail_enumeration("backend gone");
    auto enumeration = choose_input_device(host, std::string("Mic"));
    ASSERT_FALSE(enumeration);
    EXPECT_EQ(enumeration.error(), TranscriptionError::audio("Device enumeration failed: backend gone"));
}

TEST(DeviceChoice, DefaultDeviceWithoutSelection)
{
    FakeAudioHost host;
    host.add_device(named("Mic"));
    FakeDevice usb = named("USB");
    usb.config = InputConfig { 16000, 1, SampleFormat::F32 };
    host.set_default(host.add_device(usb));
    auto chosen = choose_input_device(host, std::nullopt);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->device->name(), "USB");
    EXPECT_EQ(chosen->config.sample_rate, 16000u);
}

class Capture : public ::testing::Test {
protected:
    Result<CaptureHandle, TranscriptionError> start(FakeDevice device)
    {
        m_host.set_default(m_host.add_device(std::move(device)));
        auto chosen = choose_input_device(m_host, std::nullopt);
        if (!chosen)
            return chosen.error();
        return start_capture(std::move(*chosen), m_buffer);
    }

    FakeAudioHost m_host;
    SampleBuffer m_buffer = make_sample_buffer();
};

TEST_F(Capture, RecordsOnItsOwnThreadUntilStopped)
{
    FakeDevice device = named("Mic");
    device.config = InputConfig { 44100, 2, SampleFormat::I16 };
    device.buffers = { FakeBuffer::i16({ 16384, 16384, -32768, 0 }), FakeBuffer::i16({ 0, 0 }) };
    auto capture = start(device);
    ASSERT_TRUE(capture) << capture.error().message;
    EXPECT_EQ(capture->sample_rate(), 44100u);
    ASSERT_TRUE(m_host.wait_until_delivered());
    EXPECT_EQ(m_host.last_build_thread(), "speech-capture");
    EXPECT_EQ(m_host.streams_open(), 1u);

    capture->stop();
    EXPECT_EQ(m_host.streams_open(), 0u);
    EXPECT_EQ(recorded(m_buffer), (std::vector<float> { 0.5f, -0.5f, 0.0f }));
}

TEST_F(Capture, DroppingTheHandleClosesTheStream)
{
    {
        auto capture = start(named("Mic"));
        ASSERT_TRUE(capture);
        EXPECT_EQ(m_host.streams_open(), 1u);
    }
    EXPECT_EQ(m_host.streams_open(), 0u);
}

struct StartFailureCase {
    const char* name;
    FakeDevice device;
    std::string message;
};

void PrintTo(const StartFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class CaptureStartFailure : public Capture, public ::testing::WithParamInterface<StartFailureCase> { };

TEST_P(CaptureStartFailure, FailsTheStartAndLogs)
{
    const auto& c = GetParam();
    ::testing::internal::CaptureStderr();
    auto capture = start(c.device);
    std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error(), TranscriptionError::audio(c.message));
    EXPECT_EQ(logged, "[speech] " + c.message + "\n");
    EXPECT_EQ(m_host.streams_open(), 0u);
}

FakeDevice with_build_error()
{
    FakeDevice device = named("Mic");
    device.build_error = "device busy";
    return device;
}

FakeDevice with_start_error()
{
    FakeDevice device = named("Mic");
    device.start_error = "stream refused";
    return device;
}

FakeDevice with_format(SampleFormat format)
{
    FakeDevice device = named("Mic");
    device.config = InputConfig { 48000, 1, format };
    return device;
}

INSTANTIATE_TEST_SUITE_P(Streams, CaptureStartFailure,
    ::testing::Values(StartFailureCase { "build", with_build_error(), "Failed to build input stream: device busy" },
        StartFailureCase { "start", with_start_error(), "Failed to start stream playback: stream refused" },
        StartFailureCase { "format_i24", with_format(SampleFormat::I24), "Unsupported sample format: I24" },
        StartFailureCase { "format_f64", with_format(SampleFormat::F64), "Unsupported sample format: F64" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Capture, DeviceThatDisappearsKeepsWhatWasRecorded)
{
    FakeDevice device = named("Mic");
    device.buffers = { FakeBuffer::f32({ 0.25f, 0.5f }) };
    device.stream_error = "device unplugged";
    ::testing::internal::CaptureStderr();
    auto capture = start(device);
    ASSERT_TRUE(capture);
    ASSERT_TRUE(m_host.wait_until_delivered());
    capture->stop();
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(logged, ::testing::HasSubstr("[speech] "));
    EXPECT_THAT(logged, ::testing::HasSubstr("device unplugged\n"));
    EXPECT_EQ(recorded(m_buffer), (std::vector<float> { 0.25f, 0.5f }));
}

} // namespace
} // namespace korvane
