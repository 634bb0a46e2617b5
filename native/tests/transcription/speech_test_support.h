/*
 * Shared helpers for the speech tests: an event sink that records what it is sent, a path service
 * rooted in one given folder, a tone generator with a matching power meter, and a printer for
 * errors. The sink keeps each payload both parsed and as raw text under one mutex, and its readers
 * return copies, so a test can inspect them while other threads still emit.
 */
#pragma once

#include "platform/event_sink.h"
#include "platform/path_service.h"
#include "transcription/error.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numbers>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvane::testing {

// Keeps every event in arrival order; callable from any thread.
class RecordingEvents final : public EventSink {
public:
    void emit(const std::string& name, std::string payload_json) override
    {
        std::lock_guard lock(m_mutex);
        // Parsing comes first because the next line moves the text away. A malformed payload
        // throws here, before either list has grown, so the two stay in step.
        m_events.emplace_back(name, nlohmann::json::parse(payload_json));
        m_texts.emplace_back(name, std::move(payload_json));
    }

    // The payloads as written, for checks of their member order.
    std::vector<std::string> texts(const std::string& name) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        for (const auto& [event, text] : m_texts) {
            if (event == name)
                found.push_back(text);
        }
        return found;
    }

    std::vector<std::pair<std::string, nlohmann::json>> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::vector<nlohmann::json> payloads(const std::string& name) const
    {
        // Takes no lock of its own: events() locks the same non-recursive mutex and returns a copy
        // to filter.
        std::vector<nlohmann::json> found;
        for (const auto& [event, payload] : events()) {
            if (event == name)
                found.push_back(payload);
        }
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<std::string, nlohmann::json>> m_events;
    std::vector<std::pair<std::string, std::string>> m_texts;
};

class FixedPaths final : public PathService {
public:
    explicit FixedPaths(std::filesystem::path data_dir)
        : m_data_dir(std::move(data_dir))
    {
    }
    // Only builds the path; no folder is created here.
    std::filesystem::path app_config_dir() const override { return m_data_dir / "config"; }
    std::filesystem::path app_data_dir() const override { return m_data_dir; }
    std::filesystem::path app_cache_dir() const override { return m_data_dir / "cache"; }

private:
    std::filesystem::path m_data_dir;
};

// Each phase is computed from the index in double, so rounding does not build up over long
// signals. The default amplitude of 0.5 reads as about 0.0625 in tone_power.
inline std::vector<float> sine(double frequency, std::uint32_t rate, std::size_t count, float amplitude = 0.5f)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = amplitude
            * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

// The power of one frequency in `samples` (Goertzel), per sample squared;
// a full-scale sine of amplitude a gives about a² / 4.
inline double tone_power(std::span<const float> samples, double frequency, std::uint32_t rate)
{
    if (samples.empty())
        return 0.0;
    // For 1000 Hz at 16000 Hz this is 2 * cos(22.5°), about 1.848. The rate must be that of the
    // samples passed in, after any resampling.
    double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double previous = 0.0;
    double before = 0.0;
    for (float sample : samples) {
        double current = sample + coefficient * previous - before;
        before = previous;
        previous = current;
    }
    double power = previous * previous + before * before - coefficient * previous * before;
    double n = static_cast<double>(samples.size());
    // Dividing by the squared length makes results from signals of different lengths comparable;
    // the early return for empty input avoids 0 / 0.
    return power / (n * n);
}

} // namespace korvane::testing

namespace korvane {

// Sits in the error's own namespace, outside testing, because GoogleTest finds it by
// argument-dependent lookup.
inline void PrintTo(const TranscriptionError& error, std::ostream* out)
{
    *out << error.code << ": " << error.message;
}

} // namespace korvane
