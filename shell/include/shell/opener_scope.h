// The URL scope of the opener: which URLs "plugin:opener|open_url" may hand
// to the system. Patterns are globs over the whole URL ("*" matches any run
// of characters, "?" one character).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

class OpenerScope {
 public:
  OpenerScope(std::vector<std::string> allow, std::vector<std::string> deny = {})
      : allow_(std::move(allow)), deny_(std::move(deny)) {}

  // True when the URL is a well-formed absolute URL that matches an allowed
  // pattern and no denied one. The scheme is compared case-insensitively.
  bool allows(std::string_view url) const;

  const std::vector<std::string>& allowed() const { return allow_; }

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

bool glob_match(std::string_view pattern, std::string_view text);

// The error text of a refused URL.
std::string not_allowed_message(std::string_view url);

}  // namespace shell
