/*
 * Parses an HTTP request target into a percent-decoded path and a list of decoded query pairs, and
 * hides the query for logging.
 */
#include "service/http.h"

#include "crdt/encoding.h"

namespace scribbix::service {

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decode(std::string_view in, std::string& out, bool plus_is_space) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // An escape needs two more characters: "%4" at the end fails, while "%41" decodes to 'A'.
      if (i + 2 >= in.size()) return false;
      int a = hex(in[i + 1]), b = hex(in[i + 2]);
      if (a < 0 || b < 0) return false;
      out.push_back(static_cast<char>(a * 16 + b));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace

bool parse_target(const std::string& target, std::string& path,
                  std::vector<std::pair<std::string, std::string>>& query) {
  if (target.empty() || target[0] != '/') return false;
  auto q = target.find('?');
  std::string_view raw_path = std::string_view(target).substr(0, q);
  // Decoded text must be UTF-8: it is echoed in JSON answers and stored.
  if (!decode(raw_path, path, false) || !crdt::is_valid_utf8(path)) return false;
  if (path.find('\0') != std::string::npos) return false;
  query.clear();
  if (q == std::string::npos) return true;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    // Empty pairs, as in "a=1&&b=2", are skipped.
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string k, v;
    if (!decode(pair.substr(0, eq), k, true)) return false;
    // A key without '=' is kept with an empty value.
    if (eq != std::string_view::npos && !decode(pair.substr(eq + 1), v, true)) return false;
    if (!crdt::is_valid_utf8(k) || !crdt::is_valid_utf8(v)) return false;
    query.emplace_back(std::move(k), std::move(v));
  }
  return true;
}

std::string redact_target(const std::string& target) {
  auto q = target.find('?');
  // Drops everything after '?', so query values never reach the log.
  return q == std::string::npos ? target : target.substr(0, q) + "?…";
}

}  // namespace scribbix::service
