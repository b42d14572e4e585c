/*
 * Turns page messages into shell commands and native events into page script calls. handle_message
 * checks the token and the message shape, then invoke checks the window's permission and
 * dispatches on the plugin part of "plugin:<plugin>|<command>" to one handler per plugin.
 * Listeners registered through "plugin:event|listen" live in listeners_ until unlistened or until
 * page_loaded drops their window's entries; emit walks them and runs a delivery script in each
 * matching window. Deep links are kept in current_deep_links_ so a page that loads later can fetch
 * them with "plugin:deep-link|get_current".
 */
#include "shell/bridge.h"

#include <algorithm>
#include <random>

namespace shell {

std::string CommandResult::reply() const {
  Json out = Json::object();
  if (ok) {
    out["ok"] = value;
  } else {
    out["err"] = error;
  }
  // Compact output without ASCII escaping; invalid UTF-8 in an error text or value becomes U+FFFD
  // instead of making dump throw.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<EventTarget> EventTarget::parse(const Json& value) {
  // A missing or null target means "Any", so listen and emit_to without a target reach every
  // window.
  if (value.is_null()) return EventTarget{};
  if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string()) return std::nullopt;
  EventTarget target;
  target.kind = value["kind"].get<std::string>();
  // "Any" and "App" carry no label; the four labelled kinds need a string label and are afterwards
  // told apart only by that label.
  if (target.kind == "Any" || target.kind == "App") return target;
  static constexpr std::string_view kLabelled[] = {"AnyLabel", "Window", "Webview", "WebviewWindow"};
  if (std::find(std::begin(kLabelled), std::end(kLabelled), target.kind) == std::end(kLabelled)) return std::nullopt;
  if (!value.contains("label") || !value["label"].is_string()) return std::nullopt;
  target.label = value["label"].get<std::string>();
  return target;
}

// Either side "Any" matches everything; otherwise labels (or "App") must agree.
bool EventTarget::matches(const EventTarget& other) const {
  // Example: a listener with {"kind":"AnyLabel","label":"main"} and an emit to
  // {"kind":"Window","label":"main"} match through the labels, while "App" matches only "App" or
  // "Any".
  if (kind == "Any" || other.kind == "Any") return true;
  if (kind == "App" || other.kind == "App") return kind == other.kind;
  return label == other.label;
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

// 8 random 32-bit words, each written as 8 hex digits, lowest nibble first, give a 64-character
// token.
std::string random_token() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    std::uint32_t word = device();
    for (int j = 0; j < 8; ++j) token.push_back(kHex[(word >> (j * 4)) & 0xF]);
  }
  return token;
}

Bridge::Bridge(const AppConfig& config, Platform& platform, std::string token)
    : config_(config), platform_(platform), token_(std::move(token)) {}

CommandResult Bridge::handle_message(std::string_view label, std::string_view message) {
  // Parsing without exceptions: bad JSON comes back as a discarded value rather than throwing.
  Json json = Json::parse(message, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return CommandResult::failure("malformed command");
  // Constant-time comparison is not needed here: the token never leaves the
  // process's own pages, and a refusal tells nothing about its content.
  if (!json.contains("token") || !json["token"].is_string() || json["token"].get<std::string>() != token_) {
    return CommandResult::failure("the command bridge is not available to this page");
  }
  if (!json.contains("cmd") || !json["cmd"].is_string()) return CommandResult::failure("malformed command");
  // A missing or null args becomes {}, so the handlers can call contains and value on it without
  // checking its type first.
  Json args = json.contains("args") ? json["args"] : Json::object();
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) return CommandResult::failure("command arguments must be an object");
  return invoke(label, json["cmd"].get<std::string>(), args);
}

CommandResult Bridge::invoke(std::string_view label, std::string_view command, const Json& args) {
  // Permission is checked on the full command text before it is parsed, so a command that is not
  // granted is refused as "not allowed" even when it is also malformed.
  if (!config_.permissions.allows(label, command)) {
    return CommandResult::failure(std::string(command) + " not allowed for window " + std::string(label));
  }
  // "plugin:<plugin>|<command>"
  const std::size_t bar = command.find('|');
  if (!command.starts_with("plugin:") || bar == std::string_view::npos) {
    return CommandResult::failure("unknown command " + std::string(command));
  }
  // 7 is the length of "plugin:"; "plugin:window|close" gives plugin "window" and name "close".
  // Since "plugin:" holds no '|', bar is at least 7 here.
  const std::string_view plugin = command.substr(7, bar - 7);
  const std::string_view name = command.substr(bar + 1);
  if (plugin == "event") return event_command(label, name, args);
  if (plugin == "window") return window_command(label, name, args);
  if (plugin == "title-bar") return title_bar_command(label, name);
  if (plugin == "opener") return opener_command(name, args);
  if (plugin == "dialog") return dialog_command(label, name, args);
  if (plugin == "app") return app_command(name);
  if (plugin == "deep-link" && name == "get_current") {
    // Null until deep_links has received a non-empty list; after that, the latest list as a JSON
    // array of strings.
    if (!current_deep_links_) return CommandResult::success(nullptr);
    return CommandResult::success(Json(*current_deep_links_));
  }
  return CommandResult::failure(std::string(command) + " is not available in this shell");
}

namespace {

std::optional<std::string> string_arg(const Json& args, const char* key) {
  if (!args.contains(key) || !args[key].is_string()) return std::nullopt;
  return args[key].get<std::string>();
}

std::optional<std::uint64_t> id_arg(const Json& args, const char* key) {
  // Only non-negative integers pass; negative, fractional or string ids are refused.
  if (!args.contains(key) || !args[key].is_number_unsigned()) return std::nullopt;
  return args[key].get<std::uint64_t>();
}

}  // namespace

CommandResult Bridge::event_command(std::string_view label, std::string_view name, const Json& args) {
  const std::optional<std::string> event = string_arg(args, "event");
  // The event name is checked for every event command, unlisten included.
  if (!event || !valid_event_name(*event)) {
    return CommandResult::failure("invalid event name: only letters, digits, -, /, : and _ are allowed");
  }
  if (name == "listen") {
    const std::optional<std::uint64_t> handler = id_arg(args, "handler");
    if (!handler) return CommandResult::failure("listen needs a numeric handler");
    const std::optional<EventTarget> target = EventTarget::parse(args.value("target", Json()));
    if (!target) return CommandResult::failure("invalid event target");
    // Ids come from a counter starting at 1 that is never reset, even by page_loaded, so an id is
    // not given out twice in one run.
    const std::uint64_t id = next_listener_id_++;
    listeners_.push_back({id, std::string(label), *event, *target, *handler});
    return CommandResult::success(id);
  }
  if (name == "unlisten") {
    const std::optional<std::uint64_t> id = id_arg(args, "eventId");
    if (!id) return CommandResult::failure("unlisten needs a numeric eventId");
    // Only the calling window's listener with this id and event is removed; no match still counts
    // as success.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == *id && l.window == label && l.event == *event; });
    return CommandResult::success();
  }
  if (name == "emit" || name == "emit_to") {
    EventTarget target;
    if (name == "emit_to") {
      std::optional<EventTarget> parsed = EventTarget::parse(args.value("target", Json()));
      if (!parsed) return CommandResult::failure("invalid event target");
      target = *parsed;
    }
    // Plain emit keeps the default "Any" target and so reaches matching listeners in every window.
    emit(*event, args.value("payload", Json()), target);
    return CommandResult::success();
  }
  return CommandResult::failure("unknown event command " + std::string(name));
}

void Bridge::emit(std::string_view event, const Json& payload, const EventTarget& target) {
  // Copied first: a page's handler may run a command that changes the list.
  const std::vector<Listener> listeners = listeners_;
  for (const Listener& l : listeners) {
    if (l.event != event) continue;
    // Each listener is treated as sitting in a "Window" of its own label; the emit target must
    // match that window and the target the listener asked for must match the emit target.
    const EventTarget where{"Window", l.window};
    if (!target.matches(where) || !l.target.matches(target)) continue;
    Json delivered = Json::object();
    delivered["event"] = event;
    delivered["id"] = l.id;
    delivered["payload"] = payload;
    // The handler number selects the page-side callback; the JSON is dumped with ASCII escaping,
    // so the script text holds only ASCII.
    const std::string script = "window.__VELVO_IPC__&&window.__VELVO_IPC__.deliver(" + std::to_string(l.handler) +
                               "," + delivered.dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
    platform_.run_script(l.window, script);
  }
}

void Bridge::deep_links(const std::vector<std::string>& urls, bool at_start) {
  // An empty list leaves the previous links in place and sends nothing.
  if (urls.empty()) return;
  current_deep_links_ = urls;
  if (!at_start) emit("deep-link://new-url", Json(urls));
}

void Bridge::page_loaded(std::string_view label) {
  // Called on every (re)load, because the page-side handlers the listeners refer to are gone.
  std::erase_if(listeners_, [&](const Listener& l) { return l.window == label; });
}

CommandResult Bridge::window_command(std::string_view label, std::string_view name, const Json& args) {
  // The drag-region script sends no label: it means the calling window.
  std::string window(label);
  // A page may name another window; the permission was checked only against the caller's label.
  if (args.contains("label")) {
    if (!args["label"].is_string()) return CommandResult::failure("label must be a string");
    window = args["label"].get<std::string>();
  }
  if (!platform_.has_window(window)) return CommandResult::failure("window not found: " + window);
  auto done = [](Status s) { return s.ok() ? CommandResult::success() : CommandResult::failure(s.error); };
  if (name == "start_dragging") return done(platform_.start_dragging(window));
  if (name == "toggle_maximize" || name == "internal_toggle_maximize") return done(platform_.toggle_maximize(window));
  if (name == "close") return done(platform_.close_window(window));
  // Commands other than the three actions go to window_query, which returns null for queries it
  // does not know.
  Json value = platform_.window_query(window, name);
  if (value.is_null()) return CommandResult::failure("unknown window command " + std::string(name));
  return CommandResult::success(std::move(value));
}

// The buttons of a title bar drawn by the page: always the calling window.
CommandResult Bridge::title_bar_command(std::string_view label, std::string_view name) {
  if (!platform_.has_window(label)) return CommandResult::failure("window not found: " + std::string(label));
  auto done = [](Status s) { return s.ok() ? CommandResult::success() : CommandResult::failure(s.error); };
  if (name == "state") return CommandResult::success(platform_.title_bar(label));
  if (name == "minimize") return done(platform_.minimize(label));
  if (name == "toggle_maximize") return done(platform_.toggle_maximize(label));
  if (name == "close") return done(platform_.close_window(label));
  return CommandResult::failure("unknown title bar command " + std::string(name));
}

CommandResult Bridge::opener_command(std::string_view name, const Json& args) {
  if (name == "open_url") {
    const std::optional<std::string> url = string_arg(args, "url");
    if (!url) return CommandResult::failure("open_url needs the string url");
    std::string with_app;
    // A null "with" counts as absent, meaning the system's default handler.
    if (args.contains("with") && !args["with"].is_null()) {
      if (!args["with"].is_string()) return CommandResult::failure("with must be a string");
      with_app = args["with"].get<std::string>();
    }
    // The scope is checked after the arguments have been parsed but before the platform sees the
    // URL.
    if (!config_.opener_scope.allows(*url)) return CommandResult::failure(not_allowed_message(*url));
    Status status = platform_.open_url(*url, with_app);
    return status.ok() ? CommandResult::success() : CommandResult::failure(status.error);
  }
  if (name == "reveal_item_in_dir") {
    std::optional<std::string> path = string_arg(args, "path");
    // Also accepts {"paths":[p]} with exactly one string; a list of any other length is refused.
    if (!path && args.contains("paths") && args["paths"].is_array() && args["paths"].size() == 1 &&
        args["paths"][0].is_string()) {
      path = args["paths"][0].get<std::string>();
    }
    if (!path) return CommandResult::failure("reveal_item_in_dir needs the string path");
    Status status = platform_.reveal_item_in_dir(*path);
    return status.ok() ? CommandResult::success() : CommandResult::failure(status.error);
  }
  return CommandResult::failure("unknown opener command " + std::string(name));
}

CommandResult Bridge::app_command(std::string_view name) {
  if (name == "name") return CommandResult::success(config_.identity.product_name);
  if (name == "version") return CommandResult::success(config_.identity.version);
  if (name == "identifier") return CommandResult::success(config_.identity.identifier);
  // Returns the same identity version as "version".
  if (name == "velvo_version") return CommandResult::success(config_.identity.version);
  return CommandResult::failure("unknown app command " + std::string(name));
}

}  // namespace shell
