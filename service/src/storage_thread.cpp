#include "service/storage_thread.h"

#include <spdlog/spdlog.h>

namespace scribbix::service {

StorageThread::StorageThread(std::unique_ptr<Store> store, Post post)
    : store_(std::move(store)), post_(std::move(post)), thread_([this] { run(); }) {}

StorageThread::~StorageThread() { stop(); }

void StorageThread::submit(Job job, std::function<void()> failed) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(Entry{std::move(job), std::move(failed)});
  }
  cv_.notify_one();
}

void StorageThread::stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool StorageThread::stop_within(std::chrono::milliseconds grace) {
  auto deadline = std::chrono::steady_clock::now() + grace;
  std::unique_lock lock(mu_);
  stopping_ = true;
  drop_after_ = deadline;
  cv_.notify_one();
  if (!finished_cv_.wait_until(lock, deadline, [this] { return finished_; })) {
    // Still busy: give up on the running batch. A statement started after
    // one interrupt is interrupted by the next, until the thread notices.
    abandon_ = true;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!finished_ && std::chrono::steady_clock::now() < give_up) {
      store_->interrupt();
      finished_cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return finished_; });
    }
    if (!finished_) return false;
  }
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  return true;
}

uint64_t StorageThread::batches() const {
  std::lock_guard lock(mu_);
  return batches_;
}
uint64_t StorageThread::jobs_done() const {
  std::lock_guard lock(mu_);
  return jobs_done_;
}
size_t StorageThread::queue_depth() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void StorageThread::run() {
  run_batches();
  std::lock_guard lock(mu_);
  finished_ = true;
  finished_cv_.notify_all();
}

void StorageThread::run_batches() {
  std::vector<Entry> batch;
  std::vector<Completion> completions;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty() && stopping_) return;
      if (stopping_ && (abandon_ || std::chrono::steady_clock::now() >= drop_after_)) {
        // Out of time: nobody is left to hear of these jobs; their clients
        // send the changes again to the next process.
        queue_.clear();
        return;
      }
      while (!queue_.empty() && batch.size() < kMaxBatch) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    completions.assign(batch.size(), nullptr);
    std::vector<bool> ran(batch.size(), false);
    bool committed = false;
    try {
      store_->begin();
      for (size_t i = 0; i < batch.size(); ++i) {
        if (abandon_) break;
        store_->savepoint();
        try {
          completions[i] = batch[i].job(*store_);
          store_->release_savepoint();
          ran[i] = true;
        } catch (const std::exception& e) {
          // This job's own changes are undone; the rest of the batch stands.
          spdlog::error("storage job failed: {}", e.what());
          store_->rollback_to_savepoint();
        } catch (...) {
          spdlog::error("storage job failed");
          store_->rollback_to_savepoint();
        }
      }
      store_->commit();
      committed = true;
    } catch (const std::exception& e) {
      spdlog::error("storage batch of {} failed: {}", batch.size(), e.what());
      try {
        store_->rollback();
      } catch (const std::exception& e2) {
        spdlog::error("rollback failed: {}", e2.what());
      }
    }
    // Jobs are destroyed here, before any completion is posted: whatever they
    // share with their completions must be released on the network thread.
    std::vector<std::function<void()>> to_post;
    for (size_t i = 0; i < batch.size(); ++i) {
      if (committed && ran[i]) {
        if (completions[i]) to_post.push_back(std::move(completions[i]));
      } else if (batch[i].failed) {
        to_post.push_back(std::move(batch[i].failed));
      }
    }
    const size_t batch_size = batch.size();
    batch.clear();
    completions.clear();
    // Counted before the completions go out, so whoever sees a completion
    // also sees its job counted.
    {
      std::lock_guard lock(mu_);
      ++batches_;
      jobs_done_ += batch_size;
    }
    // One wake-up of the network thread per commit, not one per job.
    if (!to_post.empty())
      post_([fns = std::make_shared<std::vector<std::function<void()>>>(std::move(to_post))] {
        for (auto& fn : *fns) fn();
      });
  }
}

}  // namespace scribbix::service
