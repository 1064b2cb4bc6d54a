#include "batch/file_queue.h"

namespace rk {

FileQueue gFileQueue;

bool FileQueue::Contains(const std::string& path) const { return index_.count(path) != 0; }

bool FileQueue::Add(const std::string& path, const std::string& subfolder) {
  if (!index_.emplace(path, entries_.size()).second) return false;
  entries_.push_back({path, subfolder});
  return true;
}

bool FileQueue::Remove(const std::string& path) {
  const auto found = index_.find(path);
  if (found == index_.end()) return false;
  const size_t position = found->second;
  index_.erase(found);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
  // Entries after the removed one moved up by one place.
  for (size_t i = position; i < entries_.size(); ++i) index_[entries_[i].path] = i;
  return true;
}

void FileQueue::Clear() {
  entries_.clear();
  index_.clear();
}

size_t FileQueue::Size() const { return entries_.size(); }

const std::vector<QueuedFile>& FileQueue::Entries() const { return entries_; }

}  // namespace rk
