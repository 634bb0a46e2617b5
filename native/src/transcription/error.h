#pragma once

#include "base/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace korvane {

// The error of every speech command. Written to the page in the shape of the
// service client's error, with a status that is always null.
struct TranscriptionError {
    std::string code;
    std::string message;
    // Always none: a speech failure has no HTTP status.
    std::optional<std::uint64_t> status {};

    static TranscriptionError not_loaded(std::string message) { return { "notLoaded", std::move(message) }; }
    static TranscriptionError busy(std::string message) { return { "busy", std::move(message) }; }
    static TranscriptionError audio(std::string message) { return { "audioError", std::move(message) }; }
    static TranscriptionError model(std::string message) { return { "modelError", std::move(message) }; }
    static TranscriptionError download(std::string message) { return { "downloadError", std::move(message) }; }
    static TranscriptionError integrity(std::string message) { return { "integrityError", std::move(message) }; }

    friend bool operator==(const TranscriptionError&, const TranscriptionError&) = default;

    static constexpr std::string_view record_name = "TranscriptionError";
    static constexpr auto fields = std::tuple {
        field(&TranscriptionError::code, "code"),
        field(&TranscriptionError::message, "message"),
        field(&TranscriptionError::status, "status"),
    };
};

} // namespace korvane
