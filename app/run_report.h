#pragma once

#include <string>
#include <string_view>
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

// Whether a report can be written at `path`: its folder exists, the path is not a folder, and
// an existing file there may be written.
bool ReportPathUsable(const std::string& path);

// Writes one JSON line per unreadable input, then one per outcome, to `path`, UTF-8, through a
// temporary name in the same folder that is renamed over `path` when everything was written.
// Returns false with the system's reason in `error` otherwise; nothing is left behind then.
bool WriteReport(const std::string& path, const std::vector<UnreadableInput>& unreadable,
                 const std::vector<FileOutcome>& outcomes, std::string& error);

}  // namespace rk
