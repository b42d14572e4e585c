// What the command bridge needs from the desktop it runs on. The GTK
// implementation lives in src/gtk/; a port to another system replaces only
// that folder (window, web view, scheme handler, menu, deep-link
// registration and opening URLs).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

// Result of a platform call: empty error means success.
struct Status {
  std::string error;
  bool ok() const { return error.empty(); }
  static Status failure(std::string message) { return {std::move(message)}; }
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual bool has_window(std::string_view label) const = 0;
  // Moves the window with the pointer until the primary button is released.
  virtual Status start_dragging(std::string_view label) = 0;
  virtual Status toggle_maximize(std::string_view label) = 0;
  virtual Status close_window(std::string_view label) = 0;
  virtual Status minimize(std::string_view label) = 0;
  // What a title bar drawn by the page needs: {"buttonLayout": the system's
  // button layout ("close,minimize:maximize" form), "maximized", "fullscreen",
  // "focused"}. The window emits kTitleBarEvent with the same value whenever
  // one of them changes.
  virtual nlohmann::ordered_json title_bar(std::string_view label) = 0;
  // Read-only window state for the "is_*", size and title commands; null
  // when the query is unknown.
  virtual nlohmann::ordered_json window_query(std::string_view label, std::string_view query) = 0;

  // Opens the URL in the system's default handler, or with the named
  // application when `with_app` is not empty.
  virtual Status open_url(std::string_view url, std::string_view with_app) = 0;
  // Shows the file in the file manager.
  virtual Status reveal_item_in_dir(std::string_view path) = 0;
  // Asks the user where to save a file (the system's save dialog); leaves
  // `path` empty when the user cancels.
  virtual Status choose_save_path(std::string_view /*label*/, std::string_view /*suggested_name*/, std::string& /*path*/) {
    return Status::failure("saving files is not available in this shell");
  }

  // Runs script in the top frame of every page of the window.
  virtual void run_script(std::string_view label, const std::string& script) = 0;
};

}  // namespace shell
