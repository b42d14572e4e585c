// A few threads for blocking or CPU-heavy work (certificate fetches, static
// files, later summaries and compaction). Results go back through the
// network thread's EventLoop::post.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace scribbix::service {

class WorkerPool {
 public:
  explicit WorkerPool(size_t threads);
  ~WorkerPool();  // finishes queued work, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> work);
  // Finishes queued work and joins; later submissions are dropped.
  void stop();
  // Drops the queued work and waits up to `grace` for the running pieces.
  // False when some still run (the threads are then left running: only
  // ending the process stops them).
  bool stop_within(std::chrono::milliseconds grace);

 private:
  void run();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  size_t running_ = 0;
  std::condition_variable idle_cv_;
  std::vector<std::thread> threads_;
};

}  // namespace scribbix::service
