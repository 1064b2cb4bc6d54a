#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/targa/targa_check.h"

namespace rk {

// What the file table shows of a file, from the file system and the Targa front check (the
// check a conversion makes first, so that a file refused here is refused by the batch too).
struct FileFacts {
  int64_t size = -1;      // bytes; -1 when the file cannot be looked at
  bool accepted = false;  // the front check accepted the file
  std::string refusal;    // why it did not, in its words
  uint32_t width = 0;     // pixels; 0 for a refused file
  uint32_t height = 0;
  uint32_t depth = 0;      // bits per pixel of the pixel data
  bool grey = false;       // grey levels (image types 3 and 11)
  bool colourMap = false;  // indices into a colour map (types 1 and 9)
  bool alpha = false;      // carries an alpha channel that a conversion keeps
  bool rle = false;        // run-length encoded
};

// Looks at the file at `path` with the front check under `limits`. Reads the header, the colour
// map's size and, for RLE files, the packets; never decodes pixels.
FileFacts ReadFileFacts(const std::string& path, const TargaLimits& limits);

// "24-bit", "32-bit, alpha, RLE", "8-bit grey", "8-bit colour map, alpha": the pixel depth with
// what else the header tells. Empty for a refused file.
std::string DepthText(const FileFacts& facts);
// "640 × 480"; empty for a refused file.
std::string DimensionsText(const FileFacts& facts);
// "512 bytes", "1.5 KiB", "2.0 MiB"; empty for a negative size.
std::string SizeText(int64_t bytes);

// Reads the facts of files on a thread of its own, in the order asked, so that a large import
// never waits for them. Results are taken by the GUI thread.
class FileFactsReader {
 public:
  struct Result {
    std::string path;
    FileFacts facts;
  };

  // `resultsWaiting` is called on the reading thread when results wait where none did before;
  // it is to arrange a later Take() and must not call back into the reader.
  explicit FileFactsReader(std::function<void()> resultsWaiting);
  ~FileFactsReader();
  FileFactsReader(const FileFactsReader&) = delete;
  FileFactsReader& operator=(const FileFactsReader&) = delete;

  // Queues `paths` to be read with `limits`.
  void Read(std::vector<std::string> paths, const TargaLimits& limits);
  // Drops the queued paths and the results not taken yet: the files are gone from the list. A
  // file being read at that moment is dropped too.
  void Forget();
  // The results so far, in the order read.
  std::vector<Result> Take();
  // True while paths wait or are being read.
  bool Busy() const;

 private:
  void Run();

  std::function<void()> resultsWaiting_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> queue_;  // guarded by mutex_; read from `next_` on
  size_t next_ = 0;
  TargaLimits limits_;
  std::vector<Result> results_;  // guarded by mutex_
  uint64_t generation_ = 0;      // advanced by Forget; a read of an older one is dropped
  bool reading_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace rk
