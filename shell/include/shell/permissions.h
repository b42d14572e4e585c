// Which shell commands the pages of a window may call. Resolved at build time
// from the capability files in shell/capabilities and the permission
// definitions in shell/permissions (see tools/resolve_permissions.cpp).
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A granted command: the window label it applies to and the command in its
// page form, "plugin:<plugin>|<command>".
struct Grant {
  std::string_view window;
  std::string_view command;
};

class PermissionSet {
 public:
  PermissionSet() = default;
  explicit PermissionSet(const std::vector<Grant>& grants);

  bool allows(std::string_view window_label, std::string_view command) const;
  std::size_t size() const { return grants_.size(); }

 private:
  std::set<std::pair<std::string, std::string>, std::less<>> grants_;
};

// The build-time resolved grants of this executable.
const std::vector<Grant>& builtin_grants();

// Resolution of capability files, shared by the build tool and the tests.
// A permission definition file holds, for one plugin prefix ("core:window"),
// its commands (each gives "allow-<command with - for _>") and named sets.
struct PermissionFile {
  std::string prefix;                     // "core:window", "opener"
  std::string plugin;                     // page plugin name: "window", "opener"
  std::vector<std::string> commands;      // "start_dragging"
  std::map<std::string, std::vector<std::string>> sets;  // "default" -> ids
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;
};

// Resolves every capability into (window, command) pairs, sorted and unique.
// Fails with a message naming the unknown or cyclic permission.
struct Resolution {
  std::vector<std::pair<std::string, std::string>> grants;
  std::string error;
};
Resolution resolve_permissions(const std::vector<Capability>& capabilities,
                               const std::vector<PermissionFile>& files);

// Parses the JSON forms of the two files; errors go to `error`.
bool parse_permission_file(std::string_view json, PermissionFile& out, std::string& error);
bool parse_capability(std::string_view json, Capability& out, std::string& error);

}  // namespace shell
