/*
 * Turns capability and permission-file definitions, parsed from JSON text, into (window label,
 * command) grants and answers lookups on them. parse_permission_file and parse_capability fill
 * their records and report the first problem through an error string. resolve_permissions expands
 * each capability's permission ids against the files, recursing through named sets, and pairs each
 * resulting command with each window of the capability. PermissionSet only tests exact pairs, so
 * all set logic happens during resolution.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

namespace shell {

// Duplicate grants collapse into one entry of the ordered set.
PermissionSet::PermissionSet(const std::vector<Grant>& grants) {
  for (const Grant& g : grants) grants_.emplace(std::string(g.window), std::string(g.command));
}

bool PermissionSet::allows(std::string_view window_label, std::string_view command) const {
  return grants_.contains(std::pair<std::string, std::string>(window_label, command));
}

Resolution resolve_permissions(const std::vector<Capability>& capabilities,
                               const std::vector<PermissionFile>& files) {
  Resolution result;
  // Sorted and deduplicated, so capabilities that grant the same command to the same window yield
  // one grant.
  std::set<std::pair<std::string, std::string>> grants;

  // Expands one permission id into commands; `trail` guards against cycles.
  std::vector<std::string> trail;
  // Returns false on the first problem and leaves the reason in result.error. Example: a file with
  // prefix "opener", plugin "opener" and command "open_url" turns "opener:allow-open-url" into
  // "plugin:opener|open_url".
  std::function<bool(const std::string&, std::set<std::string>&)> expand =
      [&](const std::string& id, std::set<std::string>& commands) -> bool {
    // An id already on the trail is being expanded further up. A set that reaches itself, directly
    // or through other sets, therefore stops here.
    if (std::find(trail.begin(), trail.end(), id) != trail.end()) {
      result.error = "permission set " + id + " includes itself";
      return false;
    }
    const std::size_t colon = id.rfind(':');
    if (colon == std::string::npos) {
      result.error = "permission " + id + " names no plugin";
      return false;
    }
    const std::string prefix = id.substr(0, colon);
    const std::string name = id.substr(colon + 1);
    // "core:default" is a set of the "core" file; "core:window:default" of "core:window".
    auto file = std::find_if(files.begin(), files.end(), [&](const PermissionFile& f) { return f.prefix == prefix; });
    if (file == files.end()) {
      result.error = "unknown permission " + id + " (no definitions for " + prefix + ")";
      return false;
    }
    // Named sets are tried before the allow- form, so a set called "allow-x" expands as a set.
    if (auto set = file->sets.find(name); set != file->sets.end()) {
      trail.push_back(id);
      for (const std::string& member : set->second) {
        if (!expand(member, commands)) return false;
      }
      // The trail is popped only on success; any failure aborts the whole resolution.
      trail.pop_back();
      return true;
    }
    // "allow-open-url" names the command "open_url". It counts only if the file lists that
    // command.
    if (name.starts_with("allow-")) {
      std::string command = name.substr(6);
      std::replace(command.begin(), command.end(), '-', '_');
      if (std::find(file->commands.begin(), file->commands.end(), command) != file->commands.end()) {
        commands.insert("plugin:" + file->plugin + "|" + command);
        return true;
      }
    }
    result.error = "unknown permission " + id;
    return false;
  };

  for (const Capability& capability : capabilities) {
    std::set<std::string> commands;
    for (const std::string& id : capability.permissions) {
      if (!expand(id, commands)) {
        // The capability identifier is put in front of the innermost reason. Earlier grants are
        // dropped, so a failed resolution grants nothing.
        result.error = "capability " + capability.identifier + ": " + result.error;
        result.grants.clear();
        return result;
      }
    }
    for (const std::string& window : capability.windows) {
      for (const std::string& command : commands) grants.emplace(window, command);
    }
  }
  result.grants.assign(grants.begin(), grants.end());
  return result;
}

namespace {

// On a non-array or a non-string item it returns false, leaving the items read so far in out.
template <typename T>
bool read_strings(const nlohmann::json& value, std::vector<T>& out) {
  if (!value.is_array()) return false;
  for (const auto& item : value) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

}  // namespace

bool parse_permission_file(std::string_view text, PermissionFile& out, std::string& error) {
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    error = "not a JSON object";
    return false;
  }
  if (!json.contains("prefix") || !json["prefix"].is_string() || !json.contains("plugin") ||
      !json["plugin"].is_string()) {
    error = "needs the strings \"prefix\" and \"plugin\"";
    return false;
  }
  out.prefix = json["prefix"].get<std::string>();
  out.plugin = json["plugin"].get<std::string>();
  if (json.contains("commands") && !read_strings(json["commands"], out.commands)) {
    error = "\"commands\" must be a list of strings";
    return false;
  }
  if (json.contains("sets")) {
    if (!json["sets"].is_object()) {
      error = "\"sets\" must be an object";
      return false;
    }
    for (const auto& [name, members] : json["sets"].items()) {
      // A set given as an empty list still becomes a key with no members.
      if (!read_strings(members, out.sets[name])) {
        error = "set " + name + " must be a list of strings";
        return false;
      }
    }
  }
  return true;
}

bool parse_capability(std::string_view text, Capability& out, std::string& error) {
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    error = "not a JSON object";
    return false;
  }
  if (!json.contains("identifier") || !json["identifier"].is_string()) {
    error = "needs the string \"identifier\"";
    return false;
  }
  out.identifier = json["identifier"].get<std::string>();
  // A capability must name at least one window; permissions may be an empty list.
  if (!json.contains("windows") || !read_strings(json["windows"], out.windows) || out.windows.empty()) {
    error = "\"windows\" must be a non-empty list of window labels";
    return false;
  }
  if (!json.contains("permissions") || !read_strings(json["permissions"], out.permissions)) {
    error = "\"permissions\" must be a list of strings";
    return false;
  }
  return true;
}

}  // namespace shell
