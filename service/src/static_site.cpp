/*
 * Maps request paths to files under one export directory for a static site. resolve screens the
 * path, tries candidate files in a fixed order through regular_file_inside, falls back to a 404
 * page, and labels the chosen file with content_type_for.
 */
#include "service/static_site.h"

#include <map>
#include <vector>

namespace scribbix::service {

namespace fs = std::filesystem;

StaticSite::StaticSite(fs::path root) {
  std::error_code ec;
  root_ = fs::weakly_canonical(root, ec);
  // If canonicalising fails, the root stays as given, and every later containment check compares
  // against that raw path.
  if (ec) root_ = std::move(root);
}

bool StaticSite::regular_file_inside(const fs::path& candidate) const {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(candidate, ec);
  if (ec || !fs::is_regular_file(real, ec)) return false;
  // Symbolic links or ".." may not lead out of the export.
  auto rel = real.lexically_relative(root_);
  // An empty result or one starting with ".." means the root itself or somewhere outside it: root
  // /srv/site with real /srv/x.html gives "../x.html".
  return !rel.empty() && *rel.begin() != "..";
}

StaticTarget StaticSite::resolve(const std::string& path) const {
  StaticTarget t;
  // Paths that are not absolute, that hold a NUL or a backslash, or that have a ".." segment go
  // straight to the 404 result.
  bool safe = !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos &&
              path.find('\\') == std::string::npos;
  if (safe) {
    for (auto& part : fs::path(path.substr(1)))
      if (part == "..") safe = false;
  }
  if (safe) {
    fs::path rel = fs::path(path.substr(1));
    std::vector<fs::path> candidates;
    if (path.back() == '/') {
      candidates.push_back(root_ / rel / "index.html");
    } else {
      // For "/docs" the order is docs, docs/index.html, then docs.html; a trailing slash, "/"
      // included, tries only the index page.
      candidates.push_back(root_ / rel);
      candidates.push_back(root_ / rel / "index.html");
      candidates.push_back(root_ / (rel.string() + ".html"));
    }
    for (auto& c : candidates) {
      if (regular_file_inside(c)) {
        t.status = 200;
        t.file = c;
        t.content_type = content_type_for(c);
        return t;
      }
    }
  }
  // With no 404 page either, file and content type stay unset.
  t.status = 404;
  fs::path not_found = root_ / "404.html";
  if (!regular_file_inside(not_found)) not_found = root_ / "404" / "index.html";
  if (regular_file_inside(not_found)) {
    t.file = not_found;
    t.content_type = "text/html; charset=utf-8";
  }
  return t;
}

std::string StaticSite::content_type_for(const fs::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
      {".xml", "application/xml"},
  };
  // The match is exact and case-sensitive, so ".HTML" gets application/octet-stream.
  auto it = kTypes.find(file.extension().string());
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

}  // namespace scribbix::service
