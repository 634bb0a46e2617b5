#pragma once

#include "platform/dialogs.h"

namespace korvane::shell {

// The save dialog over GtkFileChooserNative (the desktop portal's dialog where
// there is one), attached to the application's active window.
class GtkDialogs final : public Dialogs {
public:
    std::optional<SaveLocation> save_file(SaveDialogOptions const& options) override;
};

// Keeps every GTK file chooser dialog of the program (the save dialog above,
// the engine's upload chooser, the print dialog's) from handing a key to a
// focus widget that is not realized yet. Once, on the main thread, after GTK
// is initialised.
void guard_file_chooser_keys();

} // namespace korvane::shell
