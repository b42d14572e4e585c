/*
 * Validates a vibe object sent by a client and rebuilds it from scratch, so only known keys are
 * kept. A wrong version or preset rejects the whole value, while bad tune fields are just dropped.
 * Numbers are rounded as the client rounds them and written back through number().
 */
#include "service/vibe.h"

#include <algorithm>
#include <cmath>

namespace scribbix::service {

bool is_slug(const Json& value) {
  if (!value.is_string()) return false;
  const auto& s = value.get_ref<const std::string&>();
  // A slug is 1 to 32 characters of lowercase ASCII letters, digits and hyphens; "Dark" and ""
  // both fail.
  if (s.empty() || s.size() > 32) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

namespace {

bool finite_number(const Json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// Whole numbers are written as integers, as the client's JSON would.
Json number(double x) {
  // 3.0 becomes integer 3 and 3.5 stays a double; the 1e15 bound keeps the cast inside int64
  // range.
  if (x == std::floor(x) && std::abs(x) < 1e15) return static_cast<int64_t>(x);
  return x;
}

}  // namespace

std::optional<Json> validate_vibe(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto v = value.find("v");
  // 1.0 passes as well as 1, and the output always carries integer 1.
  if (v == value.end() || !v->is_number() || v->get<double>() != 1) return std::nullopt;
  auto preset = value.find("preset");
  if (preset == value.end() || !is_slug(*preset)) return std::nullopt;

  Json out;
  out["v"] = 1;
  out["preset"] = *preset;

  auto tune_it = value.find("tune");
  if (tune_it != value.end() && tune_it->is_object()) {
    const Json& tune = *tune_it;
    Json kept = Json::object();
    for (const char* key : {"fontUi", "fontEditor", "fontMono"}) {
      auto it = tune.find(key);
      if (it != tune.end() && is_slug(*it)) kept[key] = *it;
    }
    if (auto it = tune.find("accent"); it != tune.end()) {
      if (is_slug(*it)) {
        kept["accent"] = *it;
      } else if (it->is_object()) {
        auto h = it->find("h");
        if (h != it->end() && finite_number(*h)) {
          // Brings any hue into [0, 360): -30 becomes 330 and 725 becomes 5.
          double hue = std::fmod(std::fmod(h->get<double>(), 360.0) + 360.0, 360.0);
          // Rounding half up as the client does (Math.round); 359.5 wraps to 360.
          kept["accent"] = Json{{"h", static_cast<int64_t>(std::floor(hue + 0.5))}};
        }
      }
    }
    if (auto it = tune.find("radius"); it != tune.end() && finite_number(*it)) {
      // Rounds to the nearest half, then clamps to 0..32: 3.3 gives floor(7.1)/2 = 3.5.
      double r = std::floor(it->get<double>() * 2 + 0.5) / 2;
      r = std::clamp(r, 0.0, 32.0);
      kept["radius"] = number(r);
    }
    if (auto it = tune.find("texture"); it != tune.end() && is_slug(*it)) kept["texture"] = *it;
    if (auto it = tune.find("textureStrength"); it != tune.end() && finite_number(*it)) {
      double s = std::clamp(it->get<double>(), 0.0, 1.0);
      // Rounds to two decimals: 0.456 gives floor(46.1)/100 = 0.46.
      kept["textureStrength"] = number(std::floor(s * 100 + 0.5) / 100);
    }
    // If every field failed, the tune object is left out rather than stored empty.
    if (!kept.empty()) out["tune"] = std::move(kept);
  }
  return out;
}

}  // namespace scribbix::service
