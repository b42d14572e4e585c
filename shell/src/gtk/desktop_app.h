// The GTK desktop: application, single instance, menu, deep links.
#pragma once

#include "shell/config.h"

namespace shell::gtk {

int run_desktop_app(const AppConfig& config, int argc, char** argv);

}  // namespace shell::gtk
