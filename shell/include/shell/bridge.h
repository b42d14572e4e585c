// The command bridge: page commands in, results out, with the permission
// check; the event bus; the deep-link state. Independent of the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "shell/platform.h"

namespace shell {

using Json = nlohmann::ordered_json;

// The answer to one command: a JSON value, or an error text for the page.
struct CommandResult {
  bool ok = true;
  Json value;
  std::string error;

  static CommandResult success(Json v = nullptr) { return {true, std::move(v), {}}; }
  static CommandResult failure(std::string e) { return {false, nullptr, std::move(e)}; }
  // What goes back to the page script: {"ok":value} or {"err":"text"}.
  std::string reply() const;
};

// Where an event goes ({"kind":"Any"}) or which events a listener takes
// ({"kind":"AnyLabel","label":"main"}).
struct EventTarget {
  std::string kind = "Any";
  std::string label;
  static std::optional<EventTarget> parse(const Json& value);
  bool matches(const EventTarget& other) const;
};

class Bridge {
 public:
  Bridge(const AppConfig& config, Platform& platform, std::string token);

  const std::string& token() const { return token_; }

  // One message from a page of the window `label`. The message is the JSON
  // text the page script sent: {"token", "cmd", "args"}. A wrong token is
  // refused without touching anything: it is how frames of another origin
  // are kept off the bridge.
  CommandResult handle_message(std::string_view label, std::string_view message);

  // One command, already past the token check.
  CommandResult invoke(std::string_view label, std::string_view command, const Json& args);

  // Delivers an event from the native side to every matching listener.
  void emit(std::string_view event, const Json& payload, const EventTarget& target = {});

  // URLs handed to the application; `at_start` remembers them without an
  // event (no page has subscribed yet).
  void deep_links(const std::vector<std::string>& urls, bool at_start);

  // A page of the window was (re)loaded: its listeners are gone.
  void page_loaded(std::string_view label);

 private:
  struct Listener {
    std::uint64_t id;
    std::string window;
    std::string event;
    EventTarget target;
    std::uint64_t handler;
  };

  CommandResult event_command(std::string_view label, std::string_view name, const Json& args);
  CommandResult window_command(std::string_view label, std::string_view name, const Json& args);
  CommandResult title_bar_command(std::string_view label, std::string_view name);
  CommandResult opener_command(std::string_view name, const Json& args);
  CommandResult dialog_command(std::string_view label, std::string_view name, const Json& args);
  CommandResult app_command(std::string_view name);

  const AppConfig& config_;
  Platform& platform_;
  std::string token_;
  std::vector<Listener> listeners_;
  std::uint64_t next_listener_id_ = 1;
  std::optional<std::vector<std::string>> current_deep_links_;
};

// Sent to the pages of a window when its title bar state changes (payload:
// Platform::title_bar).
inline constexpr std::string_view kTitleBarEvent = "title-bar://state";

// A random token for the page scripts of this process.
std::string random_token();

// Valid names of events: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name);

}  // namespace shell
