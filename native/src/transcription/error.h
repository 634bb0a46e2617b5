#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace korvane {

// The error of every speech command. Written to the page in the shape of the
// service client's error, with a status that is always null.
struct TranscriptionError {
    std::string code;
    std::string message;

    static TranscriptionError not_loaded(std::string message) { return { "notLoaded", std::move(message) }; }
    static TranscriptionError busy(std::string message) { return { "busy", std::move(message) }; }
    static TranscriptionError audio(std::string message) { return { "audioError", std::move(message) }; }
    static TranscriptionError model(std::string message) { return { "modelError", std::move(message) }; }
    static TranscriptionError download(std::string message) { return { "downloadError", std::move(message) }; }
    static TranscriptionError integrity(std::string message) { return { "integrityError", std::move(message) }; }

    friend bool operator==(const TranscriptionError&, const TranscriptionError&) = default;
};

inline void to_json(nlohmann::json& json, const TranscriptionError& error)
{
    json = { { "code", error.code }, { "message", error.message }, { "status", nullptr } };
}

} // namespace korvane
