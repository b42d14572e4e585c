/*
 * Builds the shell's single application configuration and derives page URLs from it. build_config
 * fills in the identity, the bundle icon paths, a decoded 32x32 window icon, the one main window,
 * the deep-link schemes, the opener scope, the permissions and the built-in site. decode_icon
 * turns the embedded PNG into tightly packed RGBA rows. AppConfig::window looks a window up by
 * label. page_origin and start_url each use the development URL when one was compiled in, and the
 * fixed app origin otherwise.
 */
#include "shell/config.h"

#include <stdexcept>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace shell {

// Scans the windows in order and returns the first one whose label matches, or nullptr when none
// does.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const WindowConfig& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

namespace {

// Decodes the PNG through a GdkPixbuf loader and requires exactly size by size pixels at 8 bits
// per sample. Every failure throws std::runtime_error with the message prefixed "window icon: ",
// so a bad embedded icon stops build_config.
Icon decode_icon(std::string_view png, int size) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) {
    std::string message = error ? error->message : "no PNG loader";
    g_clear_error(&error);
    throw std::runtime_error("window icon: " + message);
  }
  // Because of the short-circuit &&, close runs only when write succeeded. Close tells the loader
  // that no more data follows.
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error) &&
                       gdk_pixbuf_loader_close(loader, &error);
  if (!written) {
    std::string message = error ? error->message : "unreadable";
    g_clear_error(&error);
    g_object_unref(loader);
    throw std::runtime_error("window icon: " + message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    g_object_unref(loader);
    throw std::runtime_error("window icon: expected " + std::to_string(size) + "x" + std::to_string(size));
  }
  // A pixbuf without alpha gets an opaque alpha channel added, so that every row holds 4 bytes per
  // pixel. A pixbuf that already has alpha is only referenced, so the single unref below balances
  // either branch.
  GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  Icon icon;
  icon.width = size;
  icon.height = size;
  icon.rgba.reserve(static_cast<std::size_t>(size) * size * 4);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  for (int y = 0; y < size; ++y) {
    // Only size*4 bytes of each row are copied, which drops any padding the stride adds. For
    // example, size 32 gives 128 bytes per row and 4096 bytes in all, matching the reserve above.
    icon.rgba.insert(icon.rgba.end(), pixels + y * stride, pixels + y * stride + size * 4);
  }
  g_object_unref(rgba);
  g_object_unref(loader);
  return icon;
}

}  // namespace

AppConfig build_config() {
  AppConfig config;
  config.identity = {
      .product_name = "scribbix",
      .version = "0.0.1",
      .identifier = "com.corvidworks.scribbix",
      .package_name = "scribbix",
      .package_description = "scribbix desktop shell",
  };
#ifdef SCRIBBIX_DEV_URL
  // Only builds that define SCRIBBIX_DEV_URL get a development URL. page_origin, start_url and the
  // web view's developer extras all depend on whether it is set.
  config.dev_url = SCRIBBIX_DEV_URL;
#endif
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  // Decoded once here. MainWindow's pixbuf borrows these bytes rather than copying them.
  config.window_icon = decode_icon(window_icon_png(), 32);

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.width = 1200;
  main.height = 780;
  main.min_width = 720;
  main.min_height = 480;
  main.title = "scribbix";
  main.title_bar_style = TitleBarStyle::Overlay;
  // The only window in the list. DesktopApp creates windows from this list, and automation
  // sessions look up the "main" label.
  config.windows.push_back(main);

  config.deep_link_schemes = {"scribbix"};
  config.opener_scope = OpenerScope({"mailto:*", "tel:*", "http://*", "https://*"});
  config.permissions = PermissionSet(builtin_grants());
  config.site = &builtin_site();
  return config;
}

std::string page_origin(const AppConfig& config) {
  if (!config.dev_url) return std::string(kAppOrigin);
  // scheme://host[:port] of the development URL.
  const std::string& url = *config.dev_url;
  const std::size_t authority = url.find("://");
  if (authority == std::string::npos) return url;
  const std::size_t end = url.find('/', authority + 3);
  return url.substr(0, end);
}

std::string start_url(const AppConfig& config, const WindowConfig& window) {
  // In development, every window loads the development URL itself and ignores window.url.
  if (config.dev_url) return *config.dev_url;
  // "index.html" is the landing page; it is loaded as the bare origin so that
  // the page sees location.pathname "/".
  if (window.url.empty() || window.url == "index.html") return std::string(kAppOrigin) + "/";
  // Example: url "settings.html" gives kAppOrigin + "/settings.html".
  return std::string(kAppOrigin) + "/" + window.url;
}

}  // namespace shell
