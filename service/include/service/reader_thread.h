// A thread with a read-only connection of its own, for reads that may take
// long (full-text search, published notes): WAL lets it read beside the
// storage thread's writer, so a slow read never holds up a commit. Each job
// runs under a time budget; the queue is bounded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "service/store.h"

namespace scribbix::service {

class ReaderThread {
 public:
  // A job reads and gives what to run on the network thread afterwards.
  using Job = std::function<std::function<void()>(Store&)>;
  // Why a job gave nothing: its budget ran out, or the store failed.
  enum class Failure { kTooSlow, kFailed };
  using Failed = std::function<void(Failure)>;
  using Post = std::function<void(std::function<void()>)>;

  ReaderThread(std::unique_ptr<Store> store, Post post, size_t max_queued, std::chrono::milliseconds budget);
  ~ReaderThread();
  ReaderThread(const ReaderThread&) = delete;
  ReaderThread& operator=(const ReaderThread&) = delete;

  // False, taking nothing, when max_queued jobs are waiting already.
  bool submit(Job job, Failed failed);
  // Drops queued jobs, interrupts the running one; false when the thread
  // still runs after `grace`.
  bool stop_within(std::chrono::milliseconds grace);

 private:
  void run();

  std::unique_ptr<Store> store_;
  Post post_;
  const size_t max_queued_;
  const std::chrono::milliseconds budget_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable finished_cv_;
  struct Entry {
    Job job;
    Failed failed;
  };
  std::deque<Entry> queue_;
  bool stopping_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace scribbix::service
