#pragma once

namespace korvane {

struct AppState;
class TranscriptionState;
class MainWindowStateControl;
class DroppedFileRegistry;

// What the command handlers are built from: the shared states registered at
// start-up and the application's handles. main owns every member; the
// handlers keep references to them for the life of the table. Later features
// add the handles their commands take (events, dialogs, audio, ...).
struct CommandContext {
    AppState& app_state;
    TranscriptionState& transcription;
    MainWindowStateControl& window_state;
    // The paths the shell reported as dropped on the window.
    DroppedFileRegistry& dropped_files;
};

}
