/*
 * Checks the values build_config produces, the start URL and page origin derived from them, and
 * the exit code of fatal. builtin_site is defined here as an empty table so the configuration
 * links without a generated site, and the site pointer check compares against it.
 */
#include <gtest/gtest.h>

#include "shell/config.h"
#include "shell/run.h"

namespace shell {

// The unit tests link no generated site; an empty table stands in.
const SiteTable& builtin_site() {
  // A function-local static gives one address for the whole run, which the config.site check
  // compares against.
  static const SiteTable table;
  return table;
}

namespace {

TEST(Config, IdentityWindowPluginsAndIcons) {
  const AppConfig config = build_config();
  EXPECT_EQ(config.identity.product_name, "scribbix");
  EXPECT_EQ(config.identity.version, "0.0.1");
  EXPECT_EQ(config.identity.identifier, "com.corvidworks.scribbix");
  EXPECT_EQ(config.identity.package_name, "scribbix");
  EXPECT_EQ(config.identity.package_description, "scribbix desktop shell");

  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& w = config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 780);
  EXPECT_EQ(w.min_width, 720);
  EXPECT_EQ(w.min_height, 480);
  EXPECT_EQ(w.title, "scribbix");
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.visible && w.decorations);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.drag_drop_enabled || w.incognito || w.zoom_hotkeys_enabled);
  EXPECT_EQ(config.window("main"), &config.windows[0]);
  EXPECT_EQ(config.window("other"), nullptr);

  EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"scribbix"});
  EXPECT_EQ(config.opener_scope.allowed(), (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_EQ(config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(config.window_icon.width, 32);
  EXPECT_EQ(config.window_icon.height, 32);
  // 32 × 32 pixels × 4 bytes of RGBA = 4096 bytes.
  EXPECT_EQ(config.window_icon.rgba.size(), 4096u);
  EXPECT_FALSE(config.dev_url.has_value());
  EXPECT_EQ(config.site, &builtin_site());
  EXPECT_TRUE(config.permissions.allows("main", "plugin:opener|open_url"));
}

TEST(Config, TheStartPageIsTheBareOrigin) {
  const AppConfig config = build_config();
  // Without a dev URL the start page is the origin with a trailing slash, while page_origin has
  // none.
  EXPECT_EQ(start_url(config, config.windows[0]), "velvo://localhost/");
  EXPECT_EQ(page_origin(config), "velvo://localhost");
  AppConfig dev = build_config();
  // A dev URL replaces the built-in start page, and its origin drops the trailing slash.
  dev.dev_url = "http://localhost:3000/";
  EXPECT_EQ(start_url(dev, dev.windows[0]), "http://localhost:3000/");
  EXPECT_EQ(page_origin(dev), "http://localhost:3000");
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

TEST(Run, FatalStartUpFailuresEndTheProcessWith101) {
  // This is a death test: fatal must end the process with code 101 and print the message to
  // stderr.
  EXPECT_EXIT(fatal("unable to create thread with 8MiB stack"), ::testing::ExitedWithCode(101),
              "unable to create thread with 8MiB stack");
}

}  // namespace
}  // namespace shell
