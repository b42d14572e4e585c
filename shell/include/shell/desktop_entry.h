// The desktop entry that registers the application as the handler of its
// URL scheme (x-scheme-handler/<scheme>).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct DesktopEntry {
  std::string name;
  std::string comment;
  std::string executable;  // absolute path, or a name found on PATH
  std::string icon;
  std::string wm_class;
  std::vector<std::string> schemes;
};

// The file's text; the executable is quoted as desktop entries require.
std::string desktop_entry_text(const DesktopEntry& entry);

// One argument of an Exec key: quoted, with the characters the format
// reserves escaped, then escaped again as a string value.
std::string desktop_exec_argument(std::string_view argument);

// The file name of the entry: "<identifier>.desktop".
std::string desktop_entry_file_name(std::string_view identifier);

}  // namespace shell
