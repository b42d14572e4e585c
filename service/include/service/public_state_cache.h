// Encoded documents of published notes, so that a published page asked for
// many times costs one rebuild per change, not one per request. Filled by the
// reader thread, told of changes by the network thread (after the commit).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace scribbix::service {

class PublicStateCache {
 public:
  explicit PublicStateCache(size_t max_bytes) : max_bytes_(max_bytes) {}

  // The cached encoding, or nothing.
  std::shared_ptr<const std::string> get(const std::string& note_id);
  // A read of the note's stored document starts; gives the version that
  // finish() must present.
  uint64_t begin(const std::string& note_id);
  // The read is over: `state` is kept unless the note changed meanwhile (or
  // it is too large to keep).
  void finish(const std::string& note_id, uint64_t version, std::shared_ptr<const std::string> state);
  // The note's stored document changed.
  void changed(const std::string& note_id);

  size_t bytes() const;

 private:
  struct Entry {
    uint64_t version = 0;
    int readers = 0;
    std::shared_ptr<const std::string> state;
  };
  void drop_state(Entry& e);

  const size_t max_bytes_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  size_t bytes_ = 0;
};

}  // namespace scribbix::service
