#include "ui/file_facts.h"

#include <sys/stat.h>

#include <cstdio>
#include <iterator>

#include "i18n/string_table.h"

namespace rk {

namespace {

// Targa image types, as the header's third byte holds them.
constexpr uint8_t kColourMappedTypes[] = {1, 9};
constexpr uint8_t kGreyTypes[] = {3, 11};

bool OneOf(uint8_t type, const uint8_t (&types)[2]) { return type == types[0] || type == types[1]; }

// The alpha a conversion carries over: 32-bit true colour, grey with alpha (16 bits), and a
// colour map of 32-bit entries. 16-bit true colour loses its attribute bit on loading.
bool CarriesAlpha(const TargaFacts& facts) {
  const uint8_t mapEntryBits = facts.header[7];
  if (OneOf(facts.imageType, kColourMappedTypes)) return facts.header[1] == 1 && mapEntryBits == 32;
  if (OneOf(facts.imageType, kGreyTypes)) return facts.depth == 16;
  return facts.depth == 32;
}

}  // namespace

FileFacts ReadFileFacts(const std::string& path, const TargaLimits& limits) {
  FileFacts facts;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) facts.size = info.st_size;
  TargaFacts targa;
  facts.accepted = CheckTargaFile(path, facts.refusal, &targa, limits);
  if (!facts.accepted) return facts;
  facts.width = targa.width;
  facts.height = targa.height;
  facts.depth = targa.depth;
  facts.grey = OneOf(targa.imageType, kGreyTypes);
  facts.colourMap = OneOf(targa.imageType, kColourMappedTypes);
  facts.alpha = CarriesAlpha(targa);
  facts.rle = targa.rle;
  return facts;
}

std::string DepthText(const FileFacts& facts) {
  if (!facts.accepted) return {};
  std::string text = FormatText(LookupText("General", "Depth Bits"), std::to_string(facts.depth));
  // Appended in steps: GCC 12's -Wrestrict misreads sums of strings at -O3.
  const auto add = [&text](const char* separator, const char* key) {
    text += separator;
    text += LookupText("General", key);
  };
  if (facts.grey) add(" ", "Depth Grey");
  if (facts.colourMap) add(" ", "Depth Colour Map");
  if (facts.alpha) add(", ", "Depth Alpha");
  if (facts.rle) add(", ", "Depth RLE");
  return text;
}

std::string DimensionsText(const FileFacts& facts) {
  if (!facts.accepted) return {};
  std::string text = std::to_string(facts.width);
  text += " \u00d7 ";
  text += std::to_string(facts.height);
  return text;
}

std::string SizeText(int64_t bytes) {
  if (bytes < 0) return {};
  if (bytes < 1024) {
    std::string text = std::to_string(bytes);
    text += " B";
    return text;
  }
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Rounded to one decimal, 1023.96 KiB would read "1024.0 KiB": move up before that.
  while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

FileFactsReader::FileFactsReader(std::function<void()> resultsWaiting)
    : resultsWaiting_(std::move(resultsWaiting)) {}

FileFactsReader::~FileFactsReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void FileFactsReader::Read(std::vector<std::string> paths, const TargaLimits& limits) {
  if (paths.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    limits_ = limits;
    if (next_ == queue_.size()) {
      queue_.clear();
      next_ = 0;
    }
    if (queue_.empty()) {
      queue_ = std::move(paths);
    } else {
      queue_.insert(queue_.end(), std::make_move_iterator(paths.begin()),
                    std::make_move_iterator(paths.end()));
    }
    // Started on first use: a window that never lists a file has no thread for it.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

void FileFactsReader::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
  next_ = 0;
  results_.clear();
  ++generation_;
}

std::vector<FileFactsReader::Result> FileFactsReader::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Result> taken;
  taken.swap(results_);
  return taken;
}

bool FileFactsReader::Busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reading_ || next_ < queue_.size();
}

void FileFactsReader::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || next_ < queue_.size(); });
    if (stopping_) return;
    std::string path = std::move(queue_[next_++]);
    const TargaLimits limits = limits_;
    const uint64_t generation = generation_;
    reading_ = true;
    lock.unlock();
    FileFacts facts = ReadFileFacts(path, limits);
    lock.lock();
    reading_ = false;
    if (generation != generation_) continue;
    const bool first = results_.empty();
    results_.push_back({std::move(path), std::move(facts)});
    if (first && resultsWaiting_) {
      // Called unlocked, so that the callback may take its time; the results stay queued.
      lock.unlock();
      resultsWaiting_();
      lock.lock();
    }
  }
}

}  // namespace rk
