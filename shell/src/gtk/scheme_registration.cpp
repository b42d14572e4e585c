/*
 * Makes the desktop open the app's deep-link schemes with this program. If every configured scheme
 * already has a default handler whose program can be found, nothing is written. Otherwise an icon
 * and a desktop entry pointing at the running executable go into the user's data directory, and
 * the entry becomes the default for each scheme. Any failure ends the work quietly, with no error
 * reported.
 */
#include "gtk/scheme_registration.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <string>

#include "shell/desktop_entry.h"

namespace shell::gtk {

namespace {

// True when the desktop already hands the scheme to an application whose
// program exists (an installed entry, or the one an earlier run wrote).
bool has_working_handler(const std::string& scheme) {
  GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
  if (!handler) return false;
  const char* exe = g_app_info_get_executable(handler);
  // g_find_program_in_path accepts an absolute path or a bare name searched in PATH, so a handler
  // whose program was moved or removed counts as missing.
  char* found = exe ? g_find_program_in_path(exe) : nullptr;
  const bool works = found != nullptr;
  g_free(found);
  g_object_unref(handler);
  return works;
}

bool write_file(const std::string& path, const std::string_view bytes) {
  char* dir = g_path_get_dirname(path.c_str());
  // Parent directories are created first because a fresh user data directory may lack the icons or
  // applications folders.
  const bool made = g_mkdir_with_parents(dir, 0755) == 0;
  g_free(dir);
  return made && g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
}

}  // namespace

void register_url_schemes(const AppConfig& config) {
  bool missing = false;
  // With no schemes configured, missing stays false and nothing is registered; once one scheme
  // lacks a handler, the short circuit skips the checks for the rest.
  for (const std::string& scheme : config.deep_link_schemes) missing = missing || !has_working_handler(scheme);
  if (!missing) return;

  // The link resolves to the real executable path even when the program was started through a
  // relative path or a symlink.
  char* self = g_file_read_link("/proc/self/exe", nullptr);
  if (!self) return;
  const std::string executable = self;
  g_free(self);
  // A path the entry format cannot carry is left alone rather than written wrong.
  if (executable.find_first_of("\n\r") != std::string::npos) return;

  const std::string& id = config.identity.identifier;
  const std::string data_dir = g_get_user_data_dir();
  // The icon's write result is ignored; only the entry has to be written for registration to go
  // on.
  write_file(data_dir + "/icons/hicolor/128x128/apps/" + id + ".png", desktop_icon_png());
  DesktopEntry entry{
      .name = config.identity.product_name,
      .comment = config.identity.package_description,
      .executable = executable,
      .icon = id,
      .wm_class = config.identity.product_name,
      .schemes = config.deep_link_schemes,
  };
  const std::string path = data_dir + "/applications/" + desktop_entry_file_name(id);
  if (!write_file(path, desktop_entry_text(entry))) return;

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(path.c_str());
  if (!info) return;
  for (const std::string& scheme : config.deep_link_schemes) {
    const std::string type = "x-scheme-handler/" + scheme;
    // Setting the default for the MIME type x-scheme-handler/<scheme> is what routes such URLs to
    // this entry; errors here are ignored.
    g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), nullptr);
  }
  g_object_unref(info);
}

}  // namespace shell::gtk
