// Plain HTTP request and answer records, so that routing and the endpoints
// never include the network library.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace scribbix::service {

struct HttpRequest {
  std::string method;  // upper case
  std::string target;  // path and query as received
  std::string path;    // percent-decoded path, no query
  std::vector<std::pair<std::string, std::string>> query;  // decoded
  std::map<std::string, std::string> headers;              // lower-cased names
  std::string body;
  std::string peer;  // the client's address, for limits per client

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  std::string query_value(const std::string& name) const {
    for (auto& [k, v] : query)
      if (k == name) return v;
    return {};
  }
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Whatever must last until the answer has been sent (a share of the memory
  // budget the body is counted in); let go once the client has read it.
  std::shared_ptr<void> hold;

  void set(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
};

using Responder = std::function<void(HttpResponse)>;

// Splits a request target into its decoded path and query parameters.
// False when the target is malformed (bad percent escapes, no leading "/",
// decoded text that is not UTF-8).
bool parse_target(const std::string& target, std::string& path,
                  std::vector<std::pair<std::string, std::string>>& query);

// The target with its query string replaced by "?…", for logs.
std::string redact_target(const std::string& target);

}  // namespace scribbix::service
