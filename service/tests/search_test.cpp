// Full-text search: what people type becomes a bounded set of quoted terms,
// so no input can act as FTS5 syntax or cost without limit, and hits stay
// within the caller's workspaces.
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace scribbix::service {
namespace {

TEST(FtsQuery, EveryWordIsAQuotedTermWithinBounds) {
  struct Case {
    const char* typed;
    const char* query;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"zebra", "\"zebra\"*"},
      {"  reef   zebra ", "\"reef\"* \"zebra\"*"},
      {"zébra", "\"zébra\"*"},
      // Operators, column filters, grouping, quotes and stars are words or separators.
      {"a OR b", "\"a\" \"OR\"* \"b\""},
      {"title:x", "\"title\"* \"x\""},
      {"NEAR(a b)", "\"NEAR\"* \"a\" \"b\""},
      {"\"quoted", "\"quoted\"*"},
      {"-not ^first +plus star*", "\"not\"* \"first\"* \"plus\"* \"star\"*"},
      {"\"*()", ""},
      // One-character words match whole words only; repeats count once; at most eight words.
      {"é éa", "\"é\" \"éa\"*"},
      {"a a a a a b a", "\"a\" \"b\""},
      {"w1 w2 w3 w4 w5 w6 w7 w8 w9 w10", "\"w1\"* \"w2\"* \"w3\"* \"w4\"* \"w5\"* \"w6\"* \"w7\"* \"w8\"*"},
  };
  for (const auto& c : cases) EXPECT_EQ(fts_query(c.typed), c.query) << c.typed;
}

class SearchTest : public testing::StoreRulesFixture {
 protected:
  std::vector<Store::SearchHit> search(const Identity& who, const std::string& typed) {
    std::string match = fts_query(typed);
    if (match.empty()) return {};
    store_->begin();
    auto hits = store_->search_notes(who.uid, match, 50);
    store_->commit();
    return hits;
  }
};

SCRIBBIX_BOTH_STORES(SearchTest);

TEST_P(SearchTest, FindsTitlesAndTextsByPrefixForMembersOnly) {
  const std::string id = "note000000000001";
  ASSERT_TRUE(op(owner_, "op-1", Json{{"kind", "note.create"}, {"noteId", id}, {"folderId", nullptr}, {"noteKind", "note"}})
                  .applied);
  ASSERT_TRUE(op(owner_, "op-2", Json{{"kind", "note.rename"}, {"noteId", id}, {"title", "Aquarium log"}}).applied);
  store_->begin();
  store_->set_note_search_text(id, "A striped zebrafish swam past the reef.");
  store_->commit();

  for (const char* typed : {"zebra", "ZEBRAFISH", "zébrafish", "aquar", "reef zebra", "\"zebrafish\"", "(zebra)"}) {
    auto hits = search(viewer_, typed);
    ASSERT_EQ(hits.size(), 1u) << typed;
    EXPECT_EQ(hits[0].note_id, id);
    EXPECT_NE(hits[0].snippet.find(std::string(typed) == "aquar" ? "Aquarium" : "zebrafish"), std::string::npos)
        << hits[0].snippet;
  }
  // Syntax-looking input neither fails nor widens the match.
  for (const char* typed : {".", "zebra OR nothing", "body:zebra", "NEAR(zebra", "'; DROP TABLE notes; --", "*"})
    EXPECT_TRUE(search(viewer_, typed).empty()) << typed;
  EXPECT_TRUE(search(stranger_, "zebrafish").empty());

  // A search past its time budget stops with StoreInterrupted.
  store_->set_deadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
  EXPECT_THROW(store_->search_notes(viewer_.uid, fts_query("zebra"), 50), StoreInterrupted);
  store_->set_deadline(std::chrono::steady_clock::time_point::max());
  EXPECT_EQ(search(viewer_, "zebra").size(), 1u);

  // A purged note is no longer found.
  ASSERT_TRUE(op(owner_, "op-3", Json{{"kind", "note.purge"}, {"noteId", id}}).applied);
  EXPECT_TRUE(search(viewer_, "zebrafish").empty());
}

TEST_P(SearchTest, WordsSplitAtPunctuationAndMatchWithoutAccents) {
  const std::string id = "note000000000002";
  ASSERT_TRUE(op(owner_, "op-1", Json{{"kind", "note.create"}, {"noteId", id}, {"folderId", nullptr}, {"noteKind", "note"}})
                  .applied);
  ASSERT_TRUE(op(owner_, "op-2", Json{{"kind", "note.rename"}, {"noteId", id}, {"title", "Crème brûlée"}}).applied);
  store_->begin();
  store_->set_note_search_text(id, "Ask ana.lopez@example.org about the e-mail; Ångström's notes_v2 are in 2024/Q3.");
  store_->commit();
  struct Case {
    const char* typed;
    bool found;
  };
  const Case cases[] = {
      {"creme brulee", true}, {"CRÈME", true},     {"brû", true},       {"example", true},
      {"lopez", true},        {"ana.lopez", true}, {"mail", true},      {"angstrom", true},
      {"v2", true},           {"q3", true},        {"2024 q3", true},   {"ask about", true},
      {"lopez ana", true},    {"ex ample", false}, {"cremes", false},   {"example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(search(viewer_, c.typed).size(), c.found ? 1u : 0u) << c.typed;
}

}  // namespace
}  // namespace scribbix::service
