/*
 * Binds the speech_ command names to the transcription functions, handing each the parts of the
 * context it works on. Every handler keeps its own copy of the context, but that copies only
 * references, so the objects behind them must outlive the table's rows. Downloading a model,
 * preloading and stopping a recording are asynchronous; the other commands are synchronous.
 */
#include "lib/commands/speech.h"

#include "lib/command_table.h"
#include "transcription/commands.h"

namespace korvane {

void register_speech_commands(CommandTable& table, SpeechCommandContext c)
{
    table.add(command_row("speech_list_models", CommandMode::Sync, [c] { return speech_list_models(c.models); }));
    table.add(command_row("speech_download_model", CommandMode::Async, command_args(model_id("modelId")),
        [c](ModelId id) { return speech_download_model(c.models, c.events, id); }));
    table.add(command_row("speech_delete_model", CommandMode::Sync, command_args(model_id("modelId")),
        [c](ModelId id) { return speech_delete_model(c.models, id); }));
    // The handler returns nothing, so the page gets no result value from it.
    table.add(command_row("speech_set_selected_model", CommandMode::Sync, command_args(model_id("modelId")),
        [c](ModelId id) { speech_set_selected_model(c.state, id); }));
    table.add(command_row("speech_preload", CommandMode::Async, [c] { speech_preload(c.state, c.models, c.cache); }));
    table.add(command_row(
        "speech_list_input_devices", CommandMode::Sync, [c] { return speech_list_input_devices(c.audio); }));
    // The optional is passed on as it came, so a call without a device id stays distinct from one
    // with empty text.
    table.add(command_row("speech_set_input_device", CommandMode::Sync, command_args(optional_text("deviceId")),
        [c](std::optional<std::string> device) { speech_set_input_device(c.state, std::move(device)); }));
    table.add(command_row("speech_start_recording", CommandMode::Sync,
        [c] { return speech_start_recording(c.state, c.audio, c.events); }));
    table.add(command_row("speech_stop_recording", CommandMode::Async,
        [c] { return speech_stop_recording(c.state, c.events, c.models, c.cache); }));
    table.add(command_row("speech_cancel", CommandMode::Sync, [c] { speech_cancel(c.state, c.events); }));
    table.add(command_row("speech_get_state", CommandMode::Sync, [c] { return speech_get_state(c.state); }));
}

} // namespace korvane
