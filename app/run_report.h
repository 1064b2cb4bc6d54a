#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/conversion_worker.h"
#include "batch/input_collection.h"

namespace rk {

// `text` as a JSON string literal, quotes included: quotes, backslashes and control characters
// escaped, UTF-8 passed through, and bytes that are not UTF-8 (file names may hold any bytes)
// replaced by U+FFFD so the line stays valid JSON.
std::string JsonString(std::string_view text);

// One file's line of the report: a JSON object without a line end.
std::string OutcomeJson(const FileOutcome& outcome);

// The line of an input that the import could not read, in the same shape as a file's line:
// status "unreadable", the reason "cannot read PATH: <system's words>", no output and no images.
std::string UnreadableJson(const UnreadableInput& input);

// What a report says about its run, in its first line. A run writes it when it begins, with no
// end, and again with the end when it ends: a report whose run record has no end belongs to a
// run that was killed (or is still going).
struct RunRecord {
  std::string version;                                       // "2.9"
  std::vector<std::string> arguments;                        // the command line as given
  std::vector<std::pair<std::string, std::string>> options;  // profile keys and values in force
  std::string input;                                         // the input file, list or folder
  std::string output;                                        // the output folder
  std::string format;                                        // the output extension
  int32_t share = 1;                                         // K of --shard=K/N
  int32_t shares = 1;                                        // N of --shard=K/N
  std::string host;
  int64_t pid = 0;
  int64_t started = 0;  // seconds since 1970, UTC
  int64_t ended = 0;    // 0 while the run goes on
  int exitCode = -1;    // -1 while the run goes on
  int signal = 0;       // the signal that interrupted the run, or 0
};

// The run record as one JSON object without a line end: {"record":"run",...}, times in ISO 8601
// UTC, and null for the end, the exit code and the signal that are not known yet.
std::string RunRecordJson(const RunRecord& record);

// `seconds` since 1970 as "2024-05-01T12:00:00Z".
std::string UtcTimeText(int64_t seconds);

// Whether a report can be written at `path`: its folder exists, the path is not a folder, and
// an existing file there may be written.
bool ReportPathUsable(const std::string& path);

// Writes the run record, then one JSON line per unreadable input, then one per outcome, to
// `path`, UTF-8, through a temporary name in the same folder that is renamed over `path` when
// everything was written. Returns false with the system's reason in `error` otherwise; nothing
// is left behind then.
bool WriteReport(const std::string& path, const RunRecord& record,
                 const std::vector<UnreadableInput>& unreadable,
                 const std::vector<FileOutcome>& outcomes, std::string& error);

// Whether `path` is written through a rename (a regular file, or none yet) rather than straight
// into (a pipe or a device, where only the final report is written).
bool ReportIsAFile(const std::string& path);

}  // namespace rk
