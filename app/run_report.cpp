/*
 * Writes the run report as JSON Lines: one run record, then one object for each unreadable input,
 * then one for each file outcome. Every text goes through JsonString, which escapes control bytes
 * and replaces bytes that are not well-formed UTF-8 with U+FFFD, so each line stays valid JSON.
 * ReportPathUsable is checked before the batch starts. WriteReport builds the whole text in memory
 * first. It then writes straight into a pipe or device, or replaces a regular file through
 * WriteFileAtomically.
 */
#include "app/run_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/durable_file.h"
#include "base/file_io.h"
#include "base/path_util.h"

namespace rk {
namespace {

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when there is none
// (stray continuation bytes, overlong forms, surrogates, values above U+10FFFF, cut sequences).
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, which rules out the bad forms
  unsigned char high = 0xBF;
  // Leads C0, C1, F5 and above, and bare continuation bytes reach the else branch and give 0; for
  // the others, narrowing the second byte's range refuses what the lead alone cannot: E0 needs A0
  // or more (overlong), ED at most 9F (surrogates), F0 at least 90, F4 at most 8F (above
  // U+10FFFF).
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut by the end of the text is refused before any byte past the end is read.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  // For E2 82 AC, the lead E2 gives length 3 with the default range, and 82 and AC both lie in
  // 80..BF, so 3 is returned.
  return length;
}

std::string Size(int32_t width, int32_t height, int32_t depth) {
  return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
         ",\"depth\":" + std::to_string(depth) + "}";
}

std::string TextOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

}  // namespace

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(text.size() + 2);
  size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else if (const size_t length = Utf8SequenceLength(text, at); length > 0) {
          // A whole valid sequence is copied and skipped at once; the continue passes over the
          // single-byte step below.
          out.append(text.substr(at, length));
          at += length;
          continue;
        } else {
          // Only the lead byte is replaced and scanning resumes at the next byte: C3 28 gives
          // U+FFFD followed by "(".
          out += "\xEF\xBF\xBD";  // U+FFFD for one byte that is not UTF-8
        }
    }
    ++at;
  }
  out += '"';
  return out;
}

std::string OutcomeJson(const FileOutcome& outcome) {
  std::string warnings = "[";
  for (const std::string& warning : outcome.warnings) {
    // The bracket alone has length 1, so a comma goes before every warning but the first; the
    // arguments and options below use the same test.
    if (warnings.size() > 1) warnings += ',';
    warnings += JsonString(warning);
  }
  warnings += ']';
  // A depth of 0 means the source was never loaded, so its size is null; status and reason are
  // chosen in the order converted, skipped, failed, with a null reason for a converted file.
  const bool loaded = outcome.sourceDepth > 0;
  return "{\"input\":" + JsonString(outcome.inputPath) +
         ",\"output\":" + TextOrNull(outcome.outputPath) + ",\"status\":" +
         (outcome.converted ? "\"converted\""
          : outcome.skipped ? "\"skipped\""
                            : "\"failed\"") +
         ",\"reason\":" +
         (outcome.converted ? "null"
          : outcome.skipped ? JsonString(outcome.skipReason)
                            : JsonString(outcome.reason)) +
         ",\"warnings\":" + warnings + ",\"source\":" +
         (loaded ? Size(outcome.sourceWidth, outcome.sourceHeight, outcome.sourceDepth) : "null") +
         ",\"output_image\":" +
         (outcome.converted ? Size(outcome.outputWidth, outcome.outputHeight, outcome.outputDepth)
                            : "null") +
         ",\"milliseconds\":" + std::to_string(outcome.milliseconds) + "}";
}

std::string UnreadableJson(const UnreadableInput& input) {
  // The keys and their order match OutcomeJson, so a reader sees one shape for every file line.
  return "{\"input\":" + JsonString(input.path) +
         ",\"output\":null,\"status\":\"unreadable\",\"reason\":" +
         JsonString("cannot read " + input.path + ": " + input.reason) +
         ",\"warnings\":[],\"source\":null,\"output_image\":null,\"milliseconds\":0}";
}

std::string UtcTimeText(int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string RunRecordJson(const RunRecord& record) {
  std::string arguments = "[";
  for (const std::string& argument : record.arguments) {
    if (arguments.size() > 1) arguments += ',';
    arguments += JsonString(argument);
  }
  arguments += ']';
  std::string options = "{";
  for (const auto& [key, value] : record.options) {
    if (options.size() > 1) options += ',';
    options += JsonString(key) + ":" + JsonString(value);
  }
  options += '}';
  // An ended time of 0 marks a run that has not finished, and both ended and exit are then null.
  const bool ended = record.ended != 0;
  return "{\"record\":\"run\",\"program\":\"rasterkit\",\"version\":" + JsonString(record.version) +
         ",\"arguments\":" + arguments + ",\"options\":" + options +
         ",\"input\":" + JsonString(record.input) + ",\"output\":" + JsonString(record.output) +
         ",\"format\":" + JsonString(record.format) + ",\"share\":" + std::to_string(record.share) +
         ",\"shares\":" + std::to_string(record.shares) + ",\"host\":" + JsonString(record.host) +
         ",\"pid\":" + std::to_string(record.pid) +
         ",\"started\":" + JsonString(UtcTimeText(record.started)) +
         ",\"ended\":" + (ended ? JsonString(UtcTimeText(record.ended)) : "null") +
         ",\"exit\":" + (ended ? std::to_string(record.exitCode) : "null") +
         ",\"signal\":" + (record.signal != 0 ? JsonString(sigabbrev_np(record.signal)) : "null") +
         "}";
}

bool ReportIsAFile(const std::string& path) {
  struct stat info {};
  // A path that cannot be stat'ed counts as a file, so a missing report is made by the atomic
  // write; stat follows links, so a link to a device is not a file.
  return ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

bool ReportPathUsable(const std::string& path) {
  if (path.empty() || path.back() == kPathSeparator) return false;
  if (KindOf(path) == PathKind::kFolder) return false;
  // A report that exists but may not be written (a read-only file) would fail only at the end,
  // after the whole batch: the run is refused before it begins.
  if (::access(path.c_str(), F_OK) == 0 &&
      ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return false;
  }
  const std::string folder = FolderPart(path);
  // An empty folder part means the current folder, which is taken as present.
  return folder.empty() || KindOf(folder) == PathKind::kFolder;
}

bool WriteReport(const std::string& path, const RunRecord& record,
                 const std::vector<UnreadableInput>& unreadable,
                 const std::vector<FileOutcome>& outcomes, std::string& error) {
  std::string text = RunRecordJson(record) + "\n";
  for (const UnreadableInput& input : unreadable) text += UnreadableJson(input) + "\n";
  for (const FileOutcome& outcome : outcomes) text += OutcomeJson(outcome) + "\n";

  // A pipe or a device (--report=/dev/stdout) is written straight to: renaming over it would
  // replace the device node, or the link that leads to it, with a plain file.
  if (!ReportIsAFile(path)) {
    // There is no O_CREAT or O_TRUNC, so the pipe or device must already exist.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    const bool written = WriteAll(fd, text);
    // errno is kept before close can change it; when the write worked but close failed, close's
    // errno is the one reported.
    int reason = errno;
    const bool closed = ::close(fd) == 0;
    if (written && closed) return true;
    if (written) reason = errno;
    error = std::strerror(reason);
    return false;
  }
  // A report named through a link replaces the file the link leads to and keeps the link.
  return WriteFileAtomically(path, text, error);
}

}  // namespace rk
