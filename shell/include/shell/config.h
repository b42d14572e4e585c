// The application configuration: compiled in, built once at start-up on the
// configuration thread, immutable afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/opener_scope.h"
#include "shell/permissions.h"
#include "shell/site.h"

namespace shell {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
};

// Overlay: the page draws the top of the window (its header is the title bar,
// with the window's buttons); Visible: the system's title bar above the page.
enum class TitleBarStyle { Visible, Overlay };

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // "index.html": the app origin itself
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  std::string title;
  bool fullscreen = false, maximized = false, visible = true, focus = true;
  bool decorations = true;
  bool drag_drop_enabled = false;  // files dropped reach the page as web events
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;          // storage is kept between runs
  bool hidden_title = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
};

struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

struct AppConfig {
  Identity identity;
  // Loaded instead of the built-in site in development builds only.
  std::optional<std::string> dev_url;
  std::vector<std::string> bundle_icons;
  Icon window_icon;
  std::vector<WindowConfig> windows;
  std::vector<std::string> deep_link_schemes;
  OpenerScope opener_scope{{}};
  PermissionSet permissions;
  const SiteTable* site = nullptr;

  const WindowConfig* window(std::string_view label) const;
};

// Builds the configuration of this executable. Throws when the compiled-in
// data is unusable (a damaged icon); the caller turns that into exit 101.
AppConfig build_config();

// The origin the pages of the main window come from (the app origin, or the
// development server's).
std::string page_origin(const AppConfig& config);
// The first URL of a window: the bare app origin for "index.html".
std::string start_url(const AppConfig& config, const WindowConfig& window);

// The compiled-in 32x32 window icon as PNG (decoded by build_config).
std::string_view window_icon_png();
// The 128x128 icon for the desktop entry.
std::string_view desktop_icon_png();

}  // namespace shell
