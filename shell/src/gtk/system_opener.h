// Opening URLs and files with the desktop's handlers (GIO).
#pragma once

#include <string_view>

#include "shell/platform.h"

namespace shell::gtk {

Status open_with_desktop(std::string_view url, std::string_view with_app);
Status reveal_in_file_manager(std::string_view path);

}  // namespace shell::gtk
