/*
 * Checks validate_vibe in two ways. Values are refused when they are not objects, when v is not
 * the number 1, or when preset is missing, empty, too long, capitalised or contains a space.
 * Accepted vibes come back with unknown keys dropped and tune values clamped, rounded or removed.
 */
#include <gtest/gtest.h>

#include "service/vibe.h"

namespace scribbix::service {
namespace {

TEST(VibeTest, RefusesWhatIsNotAVibe) {
  // A top-level array or string is refused, as are objects with a wrong or missing v or preset.
  for (const char* text : {R"([1])", R"("paper")", R"({"v":2,"preset":"paper"})", R"({"preset":"paper"})",
                           R"({"v":1,"preset":"Paper"})", R"({"v":1,"preset":""})",
                           R"({"v":1,"preset":"a-very-long-preset-name-over-32-chars"})", R"({"v":1})",
                           R"({"v":"1","preset":"paper"})", R"({"v":1,"preset":"pa per"})"}) {
    EXPECT_FALSE(validate_vibe(Json::parse(text))) << text;
  }
}

TEST(VibeTest, NormalisesTheTune) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Radius is clamped to 0..32 and rounded to a half, so 3.3 gives 3.5. Hue wraps into 0..360, so
  // -30 gives 330 and 725.4 gives 5. Texture strength keeps two decimals and is capped at 1. Tune
  // entries of a wrong type or unknown name vanish, and an empty tune vanishes with them.
  const Case cases[] = {
      {R"({"v":1,"preset":"paper"})", R"({"v":1,"preset":"paper"})"},
      {R"({"v":1,"preset":"paper","extra":true,"tune":{}})", R"({"v":1,"preset":"paper"})"},
      {R"({"v":1,"preset":"paper","tune":"x"})", R"({"v":1,"preset":"paper"})"},
      {R"({"v":1,"preset":"paper","tune":{"radius":40.3}})", R"({"v":1,"preset":"paper","tune":{"radius":32}})"},
      {R"({"v":1,"preset":"paper","tune":{"radius":3.3}})", R"({"v":1,"preset":"paper","tune":{"radius":3.5}})"},
      {R"({"v":1,"preset":"paper","tune":{"radius":-4}})", R"({"v":1,"preset":"paper","tune":{"radius":0}})"},
      {R"({"v":1,"preset":"paper","tune":{"accent":{"h":-30}}})",
       R"({"v":1,"preset":"paper","tune":{"accent":{"h":330}}})"},
      {R"({"v":1,"preset":"paper","tune":{"accent":{"h":725.4}}})",
       R"({"v":1,"preset":"paper","tune":{"accent":{"h":5}}})"},
      {R"({"v":1,"preset":"paper","tune":{"accent":"ocean"}})",
       R"({"v":1,"preset":"paper","tune":{"accent":"ocean"}})"},
      {R"({"v":1,"preset":"paper","tune":{"accent":{"h":"red"}}})", R"({"v":1,"preset":"paper"})"},
      {R"({"v":1,"preset":"paper","tune":{"textureStrength":0.456,"texture":"grain"}})",
       R"({"v":1,"preset":"paper","tune":{"texture":"grain","textureStrength":0.46}})"},
      {R"({"v":1,"preset":"paper","tune":{"textureStrength":7}})",
       R"({"v":1,"preset":"paper","tune":{"textureStrength":1}})"},
      {R"({"v":1,"preset":"paper","tune":{"fontUi":"inter","fontEditor":"Lora","fontMono":3,"other":"x"}})",
       R"({"v":1,"preset":"paper","tune":{"fontUi":"inter"}})"},
  };
  for (auto& tc : cases) {
    auto v = validate_vibe(Json::parse(tc.in));
    ASSERT_TRUE(v) << tc.in;
    // Both sides go through dump, so keys and numbers must print identically.
    EXPECT_EQ(v->dump(), Json::parse(tc.out).dump()) << tc.in;
  }
}

}  // namespace
}  // namespace scribbix::service
