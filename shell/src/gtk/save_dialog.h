// The system's save dialog (GTK file chooser, native portal when available).
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "shell/platform.h"

namespace shell::gtk {

// Asks where to save; `path` is left empty when the user cancels.
// SCRIBBIX_TEST_SAVE_PATH, when set (tests only), answers the dialog with
// that path without showing it; set but empty, it cancels.
Status choose_save_path(GtkWindow* parent, std::string_view suggested_name, std::string& path);

}  // namespace shell::gtk
