/*
 * Runs store reads on one worker thread and hands each result back through post_, so jobs never
 * block the caller. submit adds a job to a bounded queue. run takes one job at a time, arms a
 * store deadline of budget_, and runs the job. It turns exceptions into a Failure and posts either
 * the job's continuation or its failed callback. stop_within marks the reader as stopping,
 * discards queued jobs, and keeps interrupting the store until the worker reports that it has
 * finished.
 */
#include "service/reader_thread.h"

#include <exception>
#include <optional>

#include <spdlog/spdlog.h>

namespace scribbix::service {

ReaderThread::ReaderThread(std::unique_ptr<Store> store, Post post, size_t max_queued,
                           std::chrono::milliseconds budget)
    : store_(std::move(store)), post_(std::move(post)), max_queued_(max_queued), budget_(budget),
      thread_([this] { run(); }) {}

ReaderThread::~ReaderThread() {
  // The worker uses store_ and this object, so if it has not finished within five seconds the
  // process is ended.
  if (!stop_within(std::chrono::seconds(5))) std::terminate();
}

bool ReaderThread::submit(Job job, Failed failed) {
  {
    std::lock_guard lock(mu_);
    // Returns false once stopping or when max_queued_ jobs are waiting, and neither job nor failed
    // is ever called then.
    if (stopping_ || queue_.size() >= max_queued_) return false;
    queue_.push_back(Entry{std::move(job), std::move(failed)});
  }
  cv_.notify_one();
  return true;
}

bool ReaderThread::stop_within(std::chrono::milliseconds grace) {
  auto deadline = std::chrono::steady_clock::now() + grace;
  std::unique_lock lock(mu_);
  stopping_ = true;
  queue_.clear();
  cv_.notify_one();
  while (!finished_ && std::chrono::steady_clock::now() < deadline) {
    // The interrupt is repeated on every 50 ms wake until the worker sets finished_.
    store_->interrupt();
    finished_cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return finished_; });
  }
  if (!finished_) return false;
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  return true;
}

void ReaderThread::run() {
  for (;;) {
    Entry entry;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Stopping wins over queued work, and stop_within has already cleared the queue.
      if (stopping_) break;
      entry = std::move(queue_.front());
      queue_.pop_front();
    }
    std::function<void()> then;
    std::optional<Failure> failure;
    // A job that overruns is caught below as StoreInterrupted and reported as kTooSlow.
    store_->set_deadline(std::chrono::steady_clock::now() + budget_);
    try {
      then = entry.job(*store_);
    } catch (const StoreInterrupted&) {
      failure = Failure::kTooSlow;
    } catch (const std::exception& e) {
      spdlog::error("read failed: {}", e.what());
      failure = Failure::kFailed;
    } catch (...) {
      failure = Failure::kFailed;
    }
    // No deadline applies between jobs.
    store_->set_deadline(std::chrono::steady_clock::time_point::max());
    // The job goes before its completion is posted: whatever the two share
    // is released on the network thread.
    entry.job = nullptr;
    // Exactly one of failed(failure) or then() runs on the posting side. A job that threw leaves
    // then empty, and a null callback is skipped.
    post_([then = std::move(then), failed = std::move(entry.failed), failure] {
      if (failure) {
        if (failed) failed(*failure);
      } else if (then) {
        then();
      }
    });
  }
  // finished_ is set under mu_, so the predicate wait in stop_within cannot miss it.
  std::lock_guard lock(mu_);
  finished_ = true;
  finished_cv_.notify_all();
}

}  // namespace scribbix::service
