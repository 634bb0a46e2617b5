/*
 * Declares the registration of the speech commands and the context it takes, a bundle of borrowed
 * references whose targets must outlive the rows.
 */
#pragma once

#include "platform/audio_host.h"
#include "platform/event_sink.h"

namespace korvane {

class CommandTable;
class TranscriptionState;
class ModelStore;
class ModelCache;

struct SpeechCommandContext {
    TranscriptionState& state;
    AudioHost& audio;
    EventSink& events;
    ModelStore& models;
    ModelCache& cache;
};

// The eleven speech_ commands.
void register_speech_commands(CommandTable& table, SpeechCommandContext context);

} // namespace korvane
