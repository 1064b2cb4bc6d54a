/*
 * Keeps the input queue as a vector in insertion order plus a hash index from path to position,
 * which each removal updates for the entries that moved. Changes and freezes take one mutex, and a
 * counted freeze makes every change return false while any hold lives.
 */
#include "batch/file_queue.h"

namespace rk {

FileQueue gFileQueue;

bool FileQueue::Contains(const std::string& path) const { return index_.count(path) != 0; }

bool FileQueue::Add(const std::string& path, const std::string& subfolder,
                    const std::string& root) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (freezes_ > 0) return false;
  // A duplicate path fails the emplace, so nothing is appended; the new key maps to the position
  // the entry is about to take.
  if (!index_.emplace(path, entries_.size()).second) return false;
  entries_.push_back({path, subfolder, root});
  return true;
}

bool FileQueue::Remove(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (freezes_ > 0) return false;
  const auto found = index_.find(path);
  if (found == index_.end()) return false;
  // Removing position 2 of 5 reindexes the entries now at 2 and 3.
  const size_t position = found->second;
  index_.erase(found);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
  // Entries after the removed one moved up by one place.
  for (size_t i = position; i < entries_.size(); ++i) index_[entries_[i].path] = i;
  return true;
}

size_t FileQueue::RemoveAll(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (freezes_ > 0) return 0;
  size_t removed = 0;
  for (const std::string& path : paths) {
    const auto found = index_.find(path);
    if (found == index_.end()) continue;
    entries_[found->second].path.clear();  // an empty path is never a key: marks the gap
    index_.erase(found);
    ++removed;
  }
  // Nothing matched, so the rebuild is skipped.
  if (removed == 0) return 0;
  // One erase pass keeps large removals linear.
  std::erase_if(entries_, [](const QueuedFile& entry) { return entry.path.empty(); });
  for (size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].path] = i;
  return removed;
}

bool FileQueue::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (freezes_ > 0) return false;
  entries_.clear();
  index_.clear();
  return true;
}

size_t FileQueue::Size() const { return entries_.size(); }

const std::vector<QueuedFile>& FileQueue::Entries() const { return entries_; }

bool FileQueue::Frozen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return freezes_ > 0;
}

// A count lets holds overlap; the queue thaws when the last one is destroyed.
FileQueue::Freeze::Freeze(FileQueue& queue) : queue_(queue) {
  std::lock_guard<std::mutex> lock(queue_.mutex_);
  ++queue_.freezes_;
}

FileQueue::Freeze::~Freeze() {
  std::lock_guard<std::mutex> lock(queue_.mutex_);
  --queue_.freezes_;
}

}  // namespace rk
