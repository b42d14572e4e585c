// The scripts injected into every page before its own: the global objects
// with the command bridge, the drag-region script and the link-click script.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The name of the web view's script message handler the bridge posts to.
inline constexpr std::string_view kMessageHandler = "velvo";

// The globals `__VELVO__`, `__VELVO_INTERNALS__` and
// `__VELVO_EVENT_PLUGIN_INTERNALS__`. They are defined only in pages of
// `origin`; the token stays in the script's closure.
std::string bridge_script(std::string_view token, std::string_view origin, std::string_view window_label);
std::string drag_region_script();
std::string link_click_script();

// A string as a JavaScript string literal (JSON string syntax).
std::string js_string(std::string_view text);

}  // namespace shell
