#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/checked_file.h"

namespace rk {

// Gathers the many small pieces of a file laid out sample by sample into blocks of about
// kBlockBytes and hands each block to the checked file in one write. After a failed write the
// rest is dropped; the file keeps the failure for its Finish.
class BlockOutput {
 public:
  static constexpr size_t kBlockBytes = size_t{1} << 20;

  explicit BlockOutput(CheckedFile& file) : file_(file) { block_.reserve(kBlockBytes); }
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

  // Room for `size` more bytes at the end of the block, to be filled by the caller.
  uint8_t* Extend(size_t size) {
    if (block_.size() + size > kBlockBytes) Flush();
    const size_t at = block_.size();
    block_.resize(at + size);
    return block_.data() + at;
  }
  void Put(const void* data, size_t size) {
    if (size > kBlockBytes) {
      Flush();
      file_.Write(data, size);
      return;
    }
    std::memcpy(Extend(size), data, size);
  }
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  void PutBigEndian16(uint32_t value) {
    uint8_t* out = Extend(2);
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
  }
  void PutBigEndian32(uint32_t value) {
    uint8_t* out = Extend(4);
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
  }

  // Writes what is gathered; false once any write of the file has failed.
  bool Flush() {
    if (!block_.empty()) file_.Write(block_.data(), block_.size());
    block_.clear();
    return !file_.Failed();
  }

 private:
  CheckedFile& file_;
  std::vector<uint8_t> block_;
};

}  // namespace rk
