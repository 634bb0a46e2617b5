/*
 * Builds errors through one factory per kind and turns them into user-facing text, adding a prefix
 * for the kinds whose message does not stand alone.
 */
#include "engine/error.h"

namespace korvane::engine {

TranscribeError TranscribeError::model_not_found(std::filesystem::path const& path)
{
    // The message is only the path; display() supplies the words around it.
    return { Kind::ModelNotFound, path.string() };
}

TranscribeError TranscribeError::inference(std::string message)
{
    return { Kind::Inference, std::move(message) };
}
TranscribeError TranscribeError::audio(std::string message)
{
    return { Kind::Audio, std::move(message) };
}
TranscribeError TranscribeError::config(std::string message)
{
    return { Kind::Config, std::move(message) };
}
TranscribeError TranscribeError::io(std::string message)
{
    return { Kind::Io, std::move(message) };
}
TranscribeError TranscribeError::other(std::string message)
{
    return { Kind::Other, std::move(message) };
}

std::string TranscribeError::display() const
{
    switch (m_kind) {
    case Kind::ModelNotFound:
        return "model not found: " + m_message;
    case Kind::Inference:
        return "inference error: " + m_message;
    case Kind::Audio:
        return "audio error: " + m_message;
    case Kind::Config:
        return "config error: " + m_message;
    // These messages are shown unchanged, so they must already read as complete sentences or
    // phrases.
    case Kind::Io:
    case Kind::Other:
        return m_message;
    }
    // Reached only by a value outside the enumerators.
    return m_message;
}

} // namespace korvane::engine
