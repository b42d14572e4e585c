// Registers the application with the desktop as the handler of its URL
// schemes: a desktop entry in the user's data directory, written when the
// desktop knows no working handler yet.
#pragma once

#include "shell/config.h"

namespace shell::gtk {

void register_url_schemes(const AppConfig& config);

}  // namespace shell::gtk
