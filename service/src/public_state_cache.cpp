/*
 * Caches one encoded public state per note, within a byte limit, so concurrent readers need not
 * rebuild it each time. A reader calls begin to register and take the note's version, builds the
 * state, then hands it to finish. finish keeps the state only if changed has not bumped the
 * version in between. Entries with neither state nor readers are erased, and one mutex guards
 * every call.
 */
#include "service/public_state_cache.h"

namespace scribbix::service {

std::shared_ptr<const std::string> PublicStateCache::get(const std::string& note_id) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(note_id);
  return it == entries_.end() ? nullptr : it->second.state;
}

uint64_t PublicStateCache::begin(const std::string& note_id) {
  std::lock_guard lock(mu_);
  auto& e = entries_[note_id];
  ++e.readers;
  return e.version;
}

void PublicStateCache::finish(const std::string& note_id, uint64_t version, std::shared_ptr<const std::string> state) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(note_id);
  // The entry can be gone if changed erased it while no reader was registered; nothing is stored
  // then.
  if (it == entries_.end()) return;
  Entry& e = it->second;
  --e.readers;
  // The state is kept only if it is non-null, no change happened since begin, and it fits the
  // limit on its own. For example, begin returns 3, changed makes it 4, and finish(…, 3, s)
  // discards s.
  if (state && e.version == version && state->size() <= max_bytes_) {
    // Releasing this entry's old state first keeps bytes_ from counting it twice.
    drop_state(e);
    // Room is made by dropping other notes' encodings (any: they are
    // rebuilt when asked for again).
    for (auto other = entries_.begin(); bytes_ + state->size() > max_bytes_ && other != entries_.end();) {
      // Entries with readers are kept so that their begin/finish counts survive.
      if (other != it && other->second.state && other->second.readers == 0) {
        drop_state(other->second);
        other = entries_.erase(other);
      } else {
        ++other;
      }
    }
    bytes_ += state->size();
    e.state = std::move(state);
  }
  // finish is the reader's last call, so an entry left with nothing to hold is removed here.
  if (!e.state && e.readers == 0) entries_.erase(it);
}

void PublicStateCache::changed(const std::string& note_id) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(note_id);
  if (it == entries_.end()) return;
  ++it->second.version;
  drop_state(it->second);
  if (it->second.readers == 0) entries_.erase(it);
}

size_t PublicStateCache::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

void PublicStateCache::drop_state(Entry& e) {
  if (e.state) bytes_ -= e.state->size();
  e.state.reset();
}

}  // namespace scribbix::service
