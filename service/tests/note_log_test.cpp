// A note's stored document: updates come back in the order they were stored
// whether they still sit in the recent log or were folded into the per-note
// table, compaction and deletion see both, and the time of the newest change
// is kept.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "service/store.h"
#include "test_stores.h"

namespace scribbix::service {
namespace {

class NoteLogTest : public ::testing::TestWithParam<testing::StoreKind> {
 protected:
  void SetUp() override { testing::seed_two_notes(*store_); }

  // Stores `count` single-row changes, alternating between the two notes.
  void store_rows(int from, int count, int64_t at) {
    store_->begin();
    for (int i = from; i < from + count; ++i) {
      std::string row = "row" + std::to_string(i);
      std::string_view view = row;
      ASSERT_TRUE(store_->store_note_changes(i % 2 ? "note-b" : "note-a", {&view, 1}, at));
    }
    store_->commit();
  }

  static std::vector<std::string> expected(const char* note, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
      if ((i % 2 == 1) == (std::string_view(note) == "note-b")) out.push_back("row" + std::to_string(i));
    return out;
  }

  testing::TestDatabase db_{GetParam()};
  std::unique_ptr<Store> store_ = db_.open();
};

SCRIBBIX_BOTH_STORES(NoteLogTest);

TEST_P(NoteLogTest, RowsKeepTheirOrderAcrossFolds) {
  // Enough rows for the log to be folded at least once, with some left in it.
  constexpr int kRows = 9000;
  store_rows(0, kRows / 2, 10);
  store_rows(kRows / 2, kRows / 2, 20);
  EXPECT_EQ(store_->note_updates("note-a"), expected("note-a", kRows));
  EXPECT_EQ(store_->note_updates("note-b"), expected("note-b", kRows));
  EXPECT_EQ(store_->last_note_change("note-a"), 20);
  EXPECT_FALSE(store_->last_note_change("note-missing"));
  std::string_view row = "late";
  EXPECT_FALSE(store_->store_note_changes("note-missing", {&row, 1}, 30));
}

TEST_P(NoteLogTest, CompactionReplacesLoggedAndFoldedRowsAndKeepsTheirTime) {
  store_rows(0, 5000, 10);  // folded
  store_rows(5000, 10, 20);  // still in the log
  store_->begin();
  int64_t bytes = store_->compact_note_updates("note-a", INT64_MAX, "merged");
  store_->commit();
  EXPECT_EQ(bytes, 6);
  EXPECT_EQ(store_->note_updates("note-a"), std::vector<std::string>{"merged"});
  // The merged row is not a new change.
  EXPECT_EQ(store_->last_note_change("note-a"), 20);
  EXPECT_EQ(store_->note_updates("note-b").size(), 2505u);
}

TEST_P(NoteLogTest, DeletedNotesLeaveNothingBehindInTheLog) {
  store_rows(0, 10, 10);
  store_->begin();
  store_->delete_workspace("ws1");  // its notes go by cascade
  store_->commit();
  EXPECT_TRUE(store_->note_updates("note-a").empty());
  // A later fold is not held up by rows of notes that are gone.
  store_->begin();
  store_->insert_workspace(WorkspaceRow{"ws2", "Two", std::nullopt, false, "u1", 1, std::nullopt});
  NoteRow n;
  n.id = "note-c";
  n.ws_id = "ws2";
  n.kind = "note";
  store_->insert_note(n);
  std::string row = "c";
  std::string_view view = row;
  for (int i = 0; i < 5000; ++i) ASSERT_TRUE(store_->store_note_changes("note-c", {&view, 1}, 40));
  store_->commit();
  EXPECT_EQ(store_->note_updates("note-c").size(), 5000u);
}

}  // namespace
}  // namespace scribbix::service
