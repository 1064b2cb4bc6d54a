#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rk {

struct AppSettings;
struct ConversionJob;

// What travels between the batch and a helper process: the batch message once when the helper
// starts, then one request and one result per file. Every field is a 4-byte little-endian
// length followed by its bytes; numbers travel as decimal text. All three messages are plain
// values: the batch serialises the batch message once at batch start, so that restarting a
// helper later never reads the live settings again.

// ---- Framing ----

class MessageWriter {
 public:
  void Text(std::string_view text);
  void Number(int64_t value);
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

enum class ReadStatus {
  kOk,
  kEnded,        // the other side closed (or the descriptor failed) before the message ended
  kTimedOut,     // the deadline passed first
  kInterrupted,  // the interruption descriptor became readable first
  kGarbled,      // the bytes are not a message: a number that is not one, a count out of range
};

// The longest field accepted; a length above it means the stream is garbage, and is refused
// before anything is allocated for it.
inline constexpr uint32_t kLongestField = 16u << 20;

// How long reading or writing may wait. `deadline` unset: no time limit. `interruption`, when
// not -1, ends the wait as soon as that descriptor becomes readable.
struct WaitLimit {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  int interruption = -1;
};

// Reads the fields of messages from a descriptor. Bytes are read in large blocks, so a message
// costs a system call or two rather than two per field. One reader per stream: bytes it read
// ahead belong to it.
class MessageReader {
 public:
  explicit MessageReader(int fd, WaitLimit limit = {}) : fd_(fd), limit_(limit) {}
  // Reads the messages held in `bytes`; their end is the stream's end.
  explicit MessageReader(std::string bytes) : fd_(-1), buffer_(std::move(bytes)) {}

  void SetLimit(WaitLimit limit) { limit_ = limit; }
  ReadStatus Text(std::string& out);
  // A decimal whole number with an optional minus sign; anything else is kGarbled.
  ReadStatus Number(int64_t& out);
  // True when no byte read from the stream is left unused.
  bool Drained() const { return at_ == buffer_.size(); }

 private:
  ReadStatus ReadExactly(char* out, size_t size);
  ReadStatus Fill();

  int fd_;
  WaitLimit limit_;
  std::string buffer_;
  size_t at_ = 0;
};

// Reads the fields in order, stopping at the first that is not kOk.
class FieldReader {
 public:
  explicit FieldReader(MessageReader& in) : in_(in) {}

  FieldReader& Text(std::string& out) {
    if (status_ == ReadStatus::kOk) status_ = in_.Text(out);
    return *this;
  }
  // A number that must fit in [lowest, highest].
  FieldReader& Number(int64_t& out, int64_t lowest, int64_t highest) {
    if (status_ == ReadStatus::kOk) status_ = in_.Number(out);
    if (status_ == ReadStatus::kOk && (out < lowest || out > highest)) {
      status_ = ReadStatus::kGarbled;
    }
    return *this;
  }
  FieldReader& Number(int32_t& out) {
    int64_t wide = 0;
    Number(wide, INT32_MIN, INT32_MAX);
    out = static_cast<int32_t>(wide);
    return *this;
  }
  FieldReader& Flag(bool& out) {
    int64_t value = 0;
    Number(value, 0, 1);
    out = value != 0;
    return *this;
  }
  ReadStatus Status() const { return status_; }

 private:
  MessageReader& in_;
  ReadStatus status_ = ReadStatus::kOk;
};

// Writes all of `bytes` to `fd` (a pipe or a socket), waiting at most as `limit` allows. A
// closed peer is kEnded, never a SIGPIPE for a socket.
ReadStatus WriteMessage(int fd, const std::string& bytes, WaitLimit limit = {});

// ---- The messages ----

struct SettingText {
  std::string group;
  std::string key;
  std::string value;
};

// Everything a helper needs to convert the files of one batch.
struct BatchMessage {
  std::vector<SettingText> settings;  // every setting, as stored in the preferences file
  std::string outputFolder;
  std::string outputExtension;
  int32_t saveType = 0;
  int32_t targetDepth = 0;
  int32_t saveFlags = 0;
  bool automaticDepth = false;
  bool frontCheck = true;
  bool verify = false;  // read every output back and compare it with the image saved
  // Threads an encoder may use for one image: the cores the batch's helpers leave over.
  int32_t encoderThreads = 1;
};

// One file to convert. The batch reserved `temporaryPath` and owns it: the helper writes the
// output there and the batch alone renames or removes it.
struct HelperRequest {
  std::string inputPath;
  std::string temporaryPath;
  std::string inputSubfolder;
  int32_t randomNumber = 1;
  int32_t counter = 1;
};

// What the helper says about one file. It carries the final name the output should get (which
// the batch checks before renaming its own temporary file there), never a temporary path.
struct HelperResult {
  bool converted = false;
  std::string outputPath;
  std::string failureReason;
  int32_t sourceDepth = 0;
  int32_t targetDepth = 0;
  int32_t outputWidth = 0;
  int32_t outputHeight = 0;
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  int32_t outputDepth = 0;
  std::vector<std::string> warnings;
};

// More warnings than any file can have, and more settings than the program has: counts above
// them mean the message is garbage.
inline constexpr int64_t kMostWarnings = 64;
inline constexpr int64_t kMostSettings = 4096;

std::string EncodeBatch(const BatchMessage& batch);
std::string EncodeRequest(const HelperRequest& request);
std::string EncodeResult(const HelperResult& result);

// Each fills `out` only when the whole message was read (kOk).
ReadStatus ReadBatch(MessageReader& in, BatchMessage& out);
ReadStatus ReadRequest(MessageReader& in, HelperRequest& out);
ReadStatus ReadResult(MessageReader& in, HelperResult& out);

// ---- Between the messages and the program's records ----

// The batch as it stands: every setting of `settings` and the batch fields of `job`.
BatchMessage CaptureBatch(const AppSettings& settings, const ConversionJob& job, bool frontCheck);
// Takes the batch into the helper's records; settings it does not know are ignored.
void ApplyBatch(const BatchMessage& batch, AppSettings& settings, ConversionJob& job);

HelperRequest RequestFor(const ConversionJob& job);
void ApplyRequest(const HelperRequest& request, ConversionJob& job);

HelperResult ResultOf(bool converted, const ConversionJob& job);
// Copies the per-file results into `job`; its input and temporary paths stay as they are.
void ApplyResult(const HelperResult& result, ConversionJob& job);

}  // namespace rk
