#pragma once

#include "platform/dialogs.h"

namespace korvane::shell {

// The save dialog over GtkFileChooserNative (the desktop portal's dialog where
// there is one), attached to the application's active window.
class GtkDialogs final : public Dialogs {
public:
    std::optional<SaveLocation> save_file(SaveDialogOptions const& options) override;
};

} // namespace korvane::shell
