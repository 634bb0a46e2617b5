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
class RefreshTokenItem;
class AudioHost;
class EventSink;
class ModelStore;
class ModelCache;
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
    // The keychain item of the refresh token, and the lane its commands run on.
    RefreshTokenItem& refresh_token;
    AudioHost& audio;
    // Speech progress and text, and keychain prompts, reach the page through it.
    EventSink& events;
    ModelStore& models;
    ModelCache& model_cache;
    updater::Updater& updater;
    updater::AppRestarter& restarter;
};

} // namespace korvane
