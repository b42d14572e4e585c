#include "shell/desktop_entry.h"

namespace shell {

std::string desktop_exec_argument(std::string_view argument) {
  // Inside double quotes, ", `, $ and \ take a backslash; "%" is doubled
  // because it introduces field codes. The whole value then escapes its
  // backslashes once more (string values of the format).
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

std::string desktop_entry_text(const DesktopEntry& entry) {
  std::string mime;
  for (const std::string& scheme : entry.schemes) mime += "x-scheme-handler/" + scheme + ";";
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.5\n";
  text += "Name=" + entry.name + "\n";
  text += "Comment=" + entry.comment + "\n";
  text += "Exec=" + desktop_exec_argument(entry.executable) + " %u\n";
  text += "Icon=" + entry.icon + "\n";
  text += "Terminal=false\n";
  text += "Categories=Office;Utility;\n";
  text += "MimeType=" + mime + "\n";
  text += "StartupWMClass=" + entry.wm_class + "\n";
  return text;
}

std::string desktop_entry_file_name(std::string_view identifier) { return std::string(identifier) + ".desktop"; }

}  // namespace shell
