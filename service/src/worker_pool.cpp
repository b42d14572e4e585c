/*
 * Runs submitted callables on a fixed set of threads that share one mutex-guarded queue. running_
 * counts work in progress. stop lets the workers drain the queue before they exit. stop_within
 * discards queued work and returns false without joining if running work outlasts the grace
 * period.
 */
#include "service/worker_pool.h"

#include <spdlog/spdlog.h>

namespace scribbix::service {

WorkerPool::WorkerPool(size_t threads) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

bool WorkerPool::stop_within(std::chrono::milliseconds grace) {
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    queue_.clear();
    cv_.notify_all();
    if (!idle_cv_.wait_for(lock, grace, [this] { return running_ == 0; })) return false;
  }
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  return true;
}

void WorkerPool::submit(std::function<void()> work) {
  {
    std::lock_guard lock(mu_);
    // Work submitted after either stop is dropped silently.
    if (stopping_) return;
    queue_.push_back(std::move(work));
  }
  cv_.notify_one();
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Reached only when stopping with nothing left, so queued work is finished first.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    // A failing piece of work is logged; it never takes the process down.
    try {
      work();
    } catch (const std::exception& e) {
      spdlog::error("worker task failed: {}", e.what());
    } catch (...) {
      spdlog::error("worker task failed");
    }
    // The callable and its captures are destroyed before running_ drops, so stop_within never
    // reports idle while they still exist.
    work = nullptr;
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_cv_.notify_all();
  }
}

}  // namespace scribbix::service
