#include "shell/opener_scope.h"

#include <cctype>

namespace shell {

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// The URL with its scheme in lower case, or empty when it is not an absolute
// URL: a scheme (letter, then letters, digits, "+", "-", "."), a ":", and no
// white space or control characters anywhere (those could smuggle a second
// argument or header into the handler).
std::string normalized(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return {};
  }
  std::string out(url);
  for (std::size_t i = 0; i < colon; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  return out;
}

}  // namespace

bool OpenerScope::allows(std::string_view url) const {
  const std::string u = normalized(url);
  if (u.empty()) return false;
  // "http://" alone names no host: nothing sensible to open.
  const std::size_t scheme_end = u.find(':');
  if (u.compare(scheme_end, 3, "://") == 0 && u.size() == scheme_end + 3) return false;
  for (const std::string& pattern : deny_) {
    if (glob_match(pattern, u)) return false;
  }
  for (const std::string& pattern : allow_) {
    if (glob_match(pattern, u)) return true;
  }
  return false;
}

std::string not_allowed_message(std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}

}  // namespace shell
