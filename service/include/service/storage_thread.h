// The thread that owns the database connection. Jobs queue up while a batch
// runs; the next batch takes them all in one transaction (group commit), each
// job inside its own savepoint. A job's completion runs only after the batch
// has committed, and is handed to `post` (the network thread's executor).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "service/store.h"

namespace scribbix::service {

class StorageThread {
 public:
  // A job does its work and gives the completion to run once committed (or
  // nothing, when there is nothing to run).
  // When the job throws, or the batch fails to commit, `failed` runs instead.
  using Completion = std::function<void()>;
  using Job = std::function<Completion(Store&)>;
  using Post = std::function<void(std::function<void()>)>;

  StorageThread(std::unique_ptr<Store> store, Post post);
  ~StorageThread();  // finishes queued jobs, then joins

  StorageThread(const StorageThread&) = delete;
  StorageThread& operator=(const StorageThread&) = delete;

  void submit(Job job, std::function<void()> failed);
  // Finishes every queued job, then joins.
  void stop();
  // Stops in bounded time: queued jobs still run for `grace`; after it the
  // rest are dropped (neither run nor failed) and the running statement is
  // interrupted, its batch rolled back. Committed batches stay committed.
  // False when the thread still has not finished a second later (it is then
  // left running: only ending the process stops it).
  bool stop_within(std::chrono::milliseconds grace);

  // Figures for /metrics (read from any thread).
  uint64_t batches() const;
  uint64_t jobs_done() const;
  size_t queue_depth() const;

  static constexpr size_t kMaxBatch = 256;

 private:
  void run();
  void run_batches();

  std::unique_ptr<Store> store_;
  Post post_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  struct Entry {
    Job job;
    std::function<void()> failed;
  };
  std::deque<Entry> queue_;
  bool stopping_ = false;
  bool finished_ = false;  // run() has returned
  std::chrono::steady_clock::time_point drop_after_ = std::chrono::steady_clock::time_point::max();
  std::atomic<bool> abandon_{false};  // skip the rest of the running batch
  std::condition_variable finished_cv_;
  uint64_t batches_ = 0;
  uint64_t jobs_done_ = 0;
  std::thread thread_;
};

}  // namespace scribbix::service
