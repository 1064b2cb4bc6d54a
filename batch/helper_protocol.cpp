/*
 * Moves a batch's settings and per-file work between the batch process and a helper as
 * length-prefixed fields, and copies them back into the program's records. MessageWriter appends
 * each field to a string, and WriteMessage sends that string. On the other side, MessageReader
 * buffers bytes from the descriptor, with WaitFor bounding every wait by the shared WaitLimit.
 * FieldReader reads fields in a chain and stops at the first failure. Each Encode function must
 * write fields in exactly the order its Read counterpart expects them, or every later field is
 * misread.
 */
#include "batch/helper_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "engine/conversion_job.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"

namespace rk {

namespace {

using Clock = std::chrono::steady_clock;

// What a wait on `fd` for `events` ended with: kOk when the descriptor is ready.
ReadStatus WaitFor(int fd, short events, const WaitLimit& limit) {
  // With neither a deadline nor an interruption descriptor there is nothing to poll for, so the
  // caller's read or write simply blocks for as long as the descriptor does.
  if (!limit.deadline && limit.interruption < 0) return ReadStatus::kOk;
  for (;;) {
    int wait = -1;
    if (limit.deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*limit.deadline - Clock::now());
      if (left.count() <= 0) return ReadStatus::kTimedOut;
      // The clamp to 2^30 ms keeps the cast to int from overflowing; a deadline weeks away is
      // waited for in slices of about 12 days, each rechecked at the top.
      wait = static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
    }
    // When interruption is -1, poll is given only the first entry, so the second is never looked
    // at.
    pollfd waiting[2] = {{fd, events, 0}, {limit.interruption, POLLIN, 0}};
    const int ready = ::poll(waiting, limit.interruption >= 0 ? 2 : 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return ReadStatus::kEnded;
    // This is checked before plain readiness, so an interruption wins when both descriptors are
    // ready in the same poll.
    if (limit.interruption >= 0 && (waiting[1].revents & POLLIN)) return ReadStatus::kInterrupted;
    if (ready == 0) continue;  // the deadline is checked at the top
    return ReadStatus::kOk;
  }
}

}  // namespace

// ---- Framing ----

void MessageWriter::Text(std::string_view text) {
  const auto size = static_cast<uint32_t>(text.size());
  // The length is written low byte first: a size of 300 becomes the bytes 0x2C, 0x01, 0, 0.
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<char>(size >> shift));
  bytes_.append(text);
}

// -5 travels as a length of 2 followed by the text "-5".
void MessageWriter::Number(int64_t value) { Text(std::to_string(value)); }

ReadStatus MessageReader::Text(std::string& out) {
  unsigned char size[4];
  const ReadStatus status = ReadExactly(reinterpret_cast<char*>(size), sizeof size);
  if (status != ReadStatus::kOk) return status;
  const uint32_t length = uint32_t{size[0]} | (uint32_t{size[1]} << 8) | (uint32_t{size[2]} << 16) |
                          (uint32_t{size[3]} << 24);
  // The check comes before resize, so a garbled prefix cannot make the reader allocate up to 4
  // GiB.
  if (length > kLongestField) return ReadStatus::kGarbled;
  out.resize(length);
  return ReadExactly(out.data(), length);
}

ReadStatus MessageReader::Number(int64_t& out) {
  std::string text;
  const ReadStatus status = Text(text);
  if (status != ReadStatus::kOk) return status;
  // from_chars takes exactly an optional minus and digits, and refuses values out of range.
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Empty text, "+5", " 5" and "5x" all end up here, either through error or because stop falls
  // short of end.
  if (text.empty() || error != std::errc() || stop != end) return ReadStatus::kGarbled;
  out = value;
  return ReadStatus::kOk;
}

ReadStatus MessageReader::ReadExactly(char* out, size_t size) {
  // One Fill may add only part of the field, so the loop continues until enough unread bytes are
  // buffered.
  while (buffer_.size() - at_ < size) {
    const ReadStatus status = Fill();
    if (status != ReadStatus::kOk) return status;
  }
  std::memcpy(out, buffer_.data() + at_, size);
  at_ += size;
  return ReadStatus::kOk;
}

ReadStatus MessageReader::Fill() {
  // Consumed bytes are dropped before reading more, so the buffer holds only unread data and does
  // not grow across messages.
  if (at_ > 0) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  // A reader built over a string has fd -1, so running out of its bytes counts as the stream's
  // end.
  if (fd_ < 0) return ReadStatus::kEnded;
  for (;;) {
    const ReadStatus ready = WaitFor(fd_, POLLIN, limit_);
    if (ready != ReadStatus::kOk) return ready;
    char block[1 << 16];
    const ssize_t n = ::read(fd_, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 is end of file, meaning the peer closed.
    if (n <= 0) return ReadStatus::kEnded;
    buffer_.append(block, static_cast<size_t>(n));
    return ReadStatus::kOk;
  }
}

ReadStatus WriteMessage(int fd, const std::string& bytes, WaitLimit limit) {
  // A pipe that polls writable takes at least this many bytes without blocking, so a bounded
  // write never hangs on a peer that stopped reading.
  constexpr size_t kChunk = 4096;
  // An unbounded write hands over the whole remainder and may block inside send or write.
  const bool bounded = limit.deadline || limit.interruption >= 0;
  // Each call starts by assuming a socket. ENOTSOCK then switches to write for the rest of the
  // call, and the continue retries the same bytes.
  bool socket = true;
  size_t done = 0;
  while (done < bytes.size()) {
    if (bounded) {
      const ReadStatus ready = WaitFor(fd, POLLOUT, limit);
      if (ready != ReadStatus::kOk) return ready;
    }
    const size_t size = bounded ? std::min(kChunk, bytes.size() - done) : bytes.size() - done;
    ssize_t n = -1;
    if (socket) {
      // With MSG_NOSIGNAL, a closed peer yields an error that becomes kEnded rather than raising
      // SIGPIPE.
      n = ::send(fd, bytes.data() + done, size, MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
    } else {
      n = ::write(fd, bytes.data() + done, size);
    }
    // In bounded mode, a retry after EAGAIN goes back through WaitFor, so it still respects the
    // deadline.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return ReadStatus::kEnded;
    done += static_cast<size_t>(n);
  }
  return ReadStatus::kOk;
}

// ---- The messages ----

std::string EncodeBatch(const BatchMessage& batch) {
  MessageWriter out;
  // The count goes first so that the reader can size the settings vector before reading any of
  // them.
  out.Number(static_cast<int64_t>(batch.settings.size()));
  for (const SettingText& setting : batch.settings) {
    out.Text(setting.group);
    out.Text(setting.key);
    out.Text(setting.value);
  }
  out.Text(batch.outputFolder);
  out.Text(batch.outputExtension);
  out.Number(batch.saveType);
  out.Number(batch.targetDepth);
  out.Number(batch.saveFlags);
  // Bools travel as 0 or 1, the only values Flag accepts.
  out.Number(batch.automaticDepth ? 1 : 0);
  out.Number(batch.frontCheck ? 1 : 0);
  out.Number(batch.verify ? 1 : 0);
  out.Number(batch.encoderThreads);
  return out.Bytes();
}

ReadStatus ReadBatch(MessageReader& in, BatchMessage& out) {
  BatchMessage batch;
  FieldReader fields(in);
  int64_t count = 0;
  // This check must return early because resize below relies on count already being limited to
  // 0..kMostSettings.
  if (fields.Number(count, 0, kMostSettings).Status() != ReadStatus::kOk) return fields.Status();
  batch.settings.resize(static_cast<size_t>(count));
  for (SettingText& setting : batch.settings) {
    // After the first failure, these calls do nothing and leave empty strings behind.
    fields.Text(setting.group).Text(setting.key).Text(setting.value);
  }
  fields.Text(batch.outputFolder)
      .Text(batch.outputExtension)
      .Number(batch.saveType)
      .Number(batch.targetDepth)
      .Number(batch.saveFlags)
      .Flag(batch.automaticDepth)
      .Flag(batch.frontCheck)
      .Flag(batch.verify)
      .Number(batch.encoderThreads);
  // A thread count of 0 or below becomes 1. On a failed read the clamped batch is discarded
  // anyway.
  batch.encoderThreads = std::clamp(batch.encoderThreads, 1, kMostEncoderThreads);
  // On failure, out keeps its previous contents.
  if (fields.Status() == ReadStatus::kOk) out = std::move(batch);
  return fields.Status();
}

std::string EncodeRequest(const HelperRequest& request) {
  MessageWriter out;
  out.Text(request.inputPath);
  out.Text(request.temporaryPath);
  out.Text(request.inputSubfolder);
  out.Number(request.randomNumber);
  out.Number(request.counter);
  return out.Bytes();
}

ReadStatus ReadRequest(MessageReader& in, HelperRequest& out) {
  HelperRequest request;
  FieldReader fields(in);
  fields.Text(request.inputPath)
      .Text(request.temporaryPath)
      .Text(request.inputSubfolder)
      .Number(request.randomNumber)
      .Number(request.counter);
  if (fields.Status() == ReadStatus::kOk) out = std::move(request);
  return fields.Status();
}

std::string EncodeResult(const HelperResult& result) {
  MessageWriter out;
  out.Number(result.converted ? 1 : 0);
  out.Text(result.outputPath);
  out.Text(result.failureReason);
  out.Number(result.sourceDepth);
  out.Number(result.targetDepth);
  out.Number(result.outputWidth);
  out.Number(result.outputHeight);
  out.Number(result.sourceWidth);
  out.Number(result.sourceHeight);
  out.Number(result.outputDepth);
  // The warnings are sent as a count followed by that many texts, matching the sized resize in
  // ReadResult.
  out.Number(static_cast<int64_t>(result.warnings.size()));
  for (const std::string& warning : result.warnings) out.Text(warning);
  return out.Bytes();
}

ReadStatus ReadResult(MessageReader& in, HelperResult& out) {
  HelperResult result;
  FieldReader fields(in);
  int64_t warnings = 0;
  fields.Flag(result.converted)
      .Text(result.outputPath)
      .Text(result.failureReason)
      .Number(result.sourceDepth)
      .Number(result.targetDepth)
      .Number(result.outputWidth)
      .Number(result.outputHeight)
      .Number(result.sourceWidth)
      .Number(result.sourceHeight)
      .Number(result.outputDepth)
      .Number(warnings, 0, kMostWarnings);
  // The early return keeps resize from using a count that failed the 0..kMostWarnings check.
  if (fields.Status() != ReadStatus::kOk) return fields.Status();
  result.warnings.resize(static_cast<size_t>(warnings));
  for (std::string& warning : result.warnings) fields.Text(warning);
  if (fields.Status() == ReadStatus::kOk) out = std::move(result);
  return fields.Status();
}

// ---- Between the messages and the program's records ----

BatchMessage CaptureBatch(const AppSettings& settings, const ConversionJob& job, bool frontCheck) {
  BatchMessage batch;
  // The batch carries one entry for every key in SettingKeys, each turned into text by
  // SettingValueText.
  for (const SettingKey& key : SettingKeys()) {
    batch.settings.push_back({key.group, key.key, SettingValueText(settings, key)});
  }
  batch.outputFolder = job.outputFolder;
  batch.outputExtension = job.outputExtension;
  batch.saveType = job.saveType;
  batch.targetDepth = job.targetDepth;
  batch.saveFlags = job.saveFlags;
  batch.automaticDepth = job.automaticDepth;
  // verify and encoderThreads keep their defaults here (false and 1); any other value must be set
  // on the returned batch.
  batch.frontCheck = frontCheck;
  return batch;
}

void ApplyBatch(const BatchMessage& batch, AppSettings& settings, ConversionJob& job) {
  for (const SettingText& setting : batch.settings) {
    // A group and key pair that FindSettingKey does not know is skipped silently.
    if (const SettingKey* key = FindSettingKey(setting.group, setting.key)) {
      SetSettingFromText(settings, *key, setting.value);
    }
  }
  job.outputFolder = batch.outputFolder;
  job.outputExtension = batch.outputExtension;
  job.saveType = batch.saveType;
  job.targetDepth = batch.targetDepth;
  job.saveFlags = batch.saveFlags;
  // frontCheck, verify and encoderThreads have no place in the job and are left to the caller.
  job.automaticDepth = batch.automaticDepth;
}

HelperRequest RequestFor(const ConversionJob& job) {
  // The braced list follows the field order of HelperRequest, so reordering those fields would
  // silently swap values.
  return {job.inputPath, job.temporaryPath, job.inputSubfolder, job.randomNumber, job.counter};
}

void ApplyRequest(const HelperRequest& request, ConversionJob& job) {
  job.inputPath = request.inputPath;
  job.temporaryPath = request.temporaryPath;
  job.inputSubfolder = request.inputSubfolder;
  job.randomNumber = request.randomNumber;
  job.counter = request.counter;
}

HelperResult ResultOf(bool converted, const ConversionJob& job) {
  HelperResult result;
  result.converted = converted;
  result.outputPath = job.outputPath;
  result.failureReason = job.failureReason;
  result.sourceDepth = job.sourceDepth;
  result.targetDepth = job.targetDepth;
  result.outputWidth = job.outputWidth;
  result.outputHeight = job.outputHeight;
  result.sourceWidth = job.sourceWidth;
  result.sourceHeight = job.sourceHeight;
  result.outputDepth = job.outputDepth;
  result.warnings = job.warnings;
  return result;
}

// converted is not copied into the job, so the caller must read it from result directly.
void ApplyResult(const HelperResult& result, ConversionJob& job) {
  job.outputPath = result.outputPath;
  job.failureReason = result.failureReason;
  job.sourceDepth = result.sourceDepth;
  job.targetDepth = result.targetDepth;
  job.outputWidth = result.outputWidth;
  job.outputHeight = result.outputHeight;
  job.sourceWidth = result.sourceWidth;
  job.sourceHeight = result.sourceHeight;
  job.outputDepth = result.outputDepth;
  job.warnings = result.warnings;
}

}  // namespace rk
