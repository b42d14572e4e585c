// Serving the web export as a static host does.
#pragma once

#include <filesystem>
#include <string>

namespace scribbix::service {

struct StaticTarget {
  int status = 404;               // 200, or 404 (with the export's not-found page when it has one)
  std::filesystem::path file;     // empty when there is nothing to send
  std::string content_type;
};

class StaticSite {
 public:
  explicit StaticSite(std::filesystem::path root);

  // `path` is the decoded request path. A folder gives its index.html; a path
  // without its trailing slash or ".html" reaches the same page; anything
  // unknown, or outside the root, gives the not-found page with 404.
  StaticTarget resolve(const std::string& path) const;

  static std::string content_type_for(const std::filesystem::path& file);

 private:
  bool regular_file_inside(const std::filesystem::path& candidate) const;
  std::filesystem::path root_;
};

}  // namespace scribbix::service
