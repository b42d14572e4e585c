// Group commit: a failing job undoes only itself, and completions run on the
// loop only after their batch committed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <vector>
#include <thread>

#include "fake_loop.h"
#include "service/storage_thread.h"
#include "test_stores.h"

namespace scribbix::service {
namespace {

using testing::FakeLoop;

// Each test runs once per store kind, SQLite and PostgreSQL, through the instantiation below.
class StorageThreadTest : public ::testing::TestWithParam<testing::StoreKind> {};
SCRIBBIX_BOTH_STORES(StorageThreadTest);

TEST_P(StorageThreadTest, AFailingJobUndoesOnlyItself) {
  FakeLoop loop;
  testing::TestDatabase db(GetParam());
  // Completions are posted to the fake loop, so they run only while this thread drives
  // loop.run_until.
  StorageThread storage(db.open(), [&loop](std::function<void()> fn) { loop.post(std::move(fn)); });
  std::vector<std::string> done;
  int failed = 0;
  // Each insert job writes a profile; with then_throw set it throws afterwards, and the failure
  // callback counts it.
  auto insert = [&](const std::string& uid, bool then_throw) {
    storage.submit(
        [uid, then_throw](Store& s) -> StorageThread::Completion {
          s.upsert_profile(Profile{uid, uid + "@x.test", uid, "", 1});
          if (then_throw) throw StoreError("boom");
          return nullptr;
        },
        [&failed] { ++failed; });
  };
  insert("a", false);
  insert("b", true);
  insert("c", false);
  std::vector<std::string> found;
  // Queued after the three inserts on the same thread, this job sees a and c but not b, whose
  // write was undone with its failure.
  storage.submit(
      [&found](Store& s) -> StorageThread::Completion {
        for (const char* uid : {"a", "b", "c"})
          if (s.profile_by_uid(uid)) found.push_back(uid);
        return [] {};
      },
      nullptr);
  std::atomic<bool> seen{false};
  // Returning a completion, even an empty one, tells the test this last job finished; together
  // with failed == 1 it marks every earlier job handled.
  storage.submit([&seen](Store&) -> StorageThread::Completion { return [&seen] { seen = true; }; }, nullptr);
  ASSERT_TRUE(loop.run_until([&] { return seen.load() && failed == 1; }));
  EXPECT_EQ(found, (std::vector<std::string>{"a", "c"}));
  // All five submitted jobs are counted, the failing one included.
  EXPECT_GE(storage.jobs_done(), 5u);
}

TEST_P(StorageThreadTest, CompletionsRunInOrderOnTheLoop) {
  FakeLoop loop;
  testing::TestDatabase db(GetParam());
  StorageThread storage(db.open(), [&loop](std::function<void()> fn) { loop.post(std::move(fn)); });
  std::vector<int> order;
  // run_until runs on this thread, so every completion must observe this thread id.
  const auto loop_thread = std::this_thread::get_id();
  bool on_loop = true;
  // 300 jobs each return a completion that records its index, so order must come back as 0 through
  // 299.
  for (int i = 0; i < 300; ++i)
    storage.submit(
        [i, &order, &on_loop, loop_thread](Store&) -> StorageThread::Completion {
          return [i, &order, &on_loop, loop_thread] {
            on_loop = on_loop && std::this_thread::get_id() == loop_thread;
            order.push_back(i);
          };
        },
        nullptr);
  ASSERT_TRUE(loop.run_until([&] { return order.size() == 300; }));
  EXPECT_TRUE(on_loop);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  // Jobs that queued up while a batch ran share the next commit.
  EXPECT_LT(storage.batches(), 300u);
}

TEST_P(StorageThreadTest, StopsInBoundedTimeKeepingWhatWasCommitted) {
  // lasting keeps SQLite in a file, so the store reopened below sees what this StorageThread
  // committed.
  testing::TestDatabase db(GetParam(), /*lasting=*/true);
  FakeLoop loop;
  {
    StorageThread storage(db.open(), [&loop](std::function<void()> fn) { loop.post(std::move(fn)); });
    std::atomic<bool> committed{false}, busy{false};
    storage.submit(
        [](Store& s) -> StorageThread::Completion {
          s.upsert_profile(Profile{"kept", "", "", "", 1});
          return nullptr;
        },
        nullptr);
    // The flag is set while this job runs, so the kept row's commit may still be pending; the 20
    // ms sleep that follows leaves it time to finish.
    storage.submit([&committed](Store&) -> StorageThread::Completion { committed = true; return nullptr; }, nullptr);
    while (!committed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A job that never ends by itself (statement after statement), and work queued behind it.
    storage.submit(
        [&busy](Store& s) -> StorageThread::Completion {
          busy = true;
          s.upsert_profile(Profile{"undone", "", "", "", 1});
          // This job never returns, yet stop_within must still come back inside its bound.
          for (;;) (void)s.profile_by_uid("kept");
        },
        nullptr);
    // Queued behind the endless job, this write must never reach the database.
    storage.submit(
        [](Store& s) -> StorageThread::Completion {
          s.upsert_profile(Profile{"dropped", "", "", "", 1});
          return nullptr;
        },
        nullptr);
    while (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto started = std::chrono::steady_clock::now();
    // The thread is asked to stop within 200 ms; the test fails only if five seconds of real time
    // pass.
    EXPECT_TRUE(storage.stop_within(std::chrono::milliseconds(200)));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  // A fresh connection shows only the committed row: the endless job's write is gone and the
  // queued job never committed.
  auto reopened = db.open();
  EXPECT_TRUE(reopened->profile_by_uid("kept"));
  EXPECT_FALSE(reopened->profile_by_uid("undone"));
  EXPECT_FALSE(reopened->profile_by_uid("dropped"));
}

TEST_P(StorageThreadTest, OneCommitKeepsEachJobsNoteRowsAndOperationIdsApart) {
  // The notes are seeded through a separate connection to the lasting database before the storage
  // thread opens its own.
  testing::TestDatabase db(GetParam(), /*lasting=*/true);
  testing::seed_two_notes(*db.open());
  FakeLoop loop;
  StorageThread storage(db.open(), [&loop](std::function<void()> fn) { loop.post(std::move(fn)); });
  // The first job holds the thread until every other job has queued, so
  // those share the next commit.
  std::promise<void> gate;
  // This job blocks the thread until gate.set_value, so the nine jobs below queue up and can share
  // one batch.
  storage.submit(
      [released = gate.get_future().share()](Store&) -> StorageThread::Completion {
        released.wait();
        return nullptr;
      },
      nullptr);
  int failed = 0;
  std::vector<std::string> answers;
  using Job = std::function<std::string(Store&)>;
  auto job = [&](Job work) {
    storage.submit(
        [work, &answers](Store& s) -> StorageThread::Completion {
          // work runs inside the job on the storage thread; only its answer travels to the loop.
          return [answer = work(s), &answers] { answers.push_back(answer); };
        },
        [&failed] { ++failed; });
  };
  auto store = [](Store& s, const char* note, std::vector<std::string> rows) {
    std::vector<std::string_view> views(rows.begin(), rows.end());
    // A false return answers gone, which the expectations give for note-missing.
    return s.store_note_changes(note, views, 5) ? "stored" : "gone";
  };
  // Four bytes including a NUL, so stored rows must keep binary content and full length.
  const std::string binary("a2\0\xff", 4);
  job([&](Store& s) { return store(s, "note-a", {"a1", binary, ""}); });
  job([&](Store& s) -> std::string {
    // Writes a row and then throws; b-undone must not appear in note-b afterwards.
    store(s, "note-b", {"b-undone"});
    throw StoreError("after writing");
  });
  job([](Store& s) {
    s.record_op("ws1", "op1", OpRecord{true}, 5);
    return "recorded";
  });
  // Fails before touching the store and counts as one of the three failures.
  job([](Store&) -> std::string { throw StoreError("before any statement"); });
  job([](Store&) { return "nothing"; });
  job([](Store& s) -> std::string {
    // The third failure: this row reuses note-a's id.
    NoteRow dup;
    dup.id = "note-a";
    dup.ws_id = "ws1";
    dup.kind = "note";
    s.insert_note(dup);  // refused by the database itself
    return "inserted";
  });
  // A replay of the operation in the same commit finds its answer.
  job([&](Store& s) {
    auto op = s.op_record("ws1", "op1");
    // op1 was recorded earlier in the same batch, so this job answers replayed stored.
    return std::string(op && op->applied ? "replayed " : "new ") + store(s, "note-b", {"b1"});
  });
  job([&](Store& s) { return store(s, "note-missing", {"x"}); });
  job([&](Store& s) { return store(s, "note-a", {"a3"}); });
  gate.set_value();
  // Nine jobs follow the gate: six answers plus three failures.
  ASSERT_TRUE(loop.run_until([&] { return answers.size() + failed == 9; }));
  EXPECT_EQ(failed, 3);
  EXPECT_EQ(answers, (std::vector<std::string>{"stored", "recorded", "nothing", "replayed stored", "gone", "stored"}));
  EXPECT_LE(storage.batches(), 2u);  // the gate alone or not, then the rest together
  auto reopened = db.open();
  // note-a holds rows from two jobs in submission order, with the empty and binary rows intact.
  EXPECT_EQ(reopened->note_updates("note-a"), (std::vector<std::string>{"a1", binary, "", "a3"}));
  EXPECT_EQ(reopened->note_updates("note-b"), std::vector<std::string>{"b1"});
  EXPECT_TRUE(reopened->op_record("ws1", "op1"));
}

}  // namespace
}  // namespace scribbix::service
