#pragma once

namespace korvane {

struct AppState;
class TranscriptionState;
class MainWindowStateControl;
class DroppedFileRegistry;
class DocumentPrinter;
class Dialogs;
class WindowHost;
class Opener;
class SecretStore;
class AudioHost;
class EventSink;
class ModelStore;
class ModelCache;
class TaskExecutor;
namespace updater {
class Updater;
class AppRestarter;
} // namespace updater

// What the command handlers are built from: the shared states registered at
// start-up and the application's handles. main owns every member; the
// handlers keep references to them for the life of the table.
struct CommandContext {
    AppState& app_state;
    TranscriptionState& transcription;
    MainWindowStateControl& window_state;
    // The paths the shell reported as dropped on the window.
    DroppedFileRegistry& dropped_files;
    DocumentPrinter& printer;
    Dialogs& dialogs;
    WindowHost& window;
    Opener& opener;
    SecretStore& keychain;
    AudioHost& audio;
    // Speech progress and text, and keychain prompts, reach the page through it.
    EventSink& events;
    ModelStore& models;
    ModelCache& model_cache;
    updater::Updater& updater;
    updater::AppRestarter& restarter;
    // Where the keychain's calls run, one at a time.
    TaskExecutor& keychain_calls;
};

} // namespace korvane
