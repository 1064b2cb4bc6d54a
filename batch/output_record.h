#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rk {

struct QueuedFile;

// The record a batch keeps of what made each output it put in place, so that a later run can
// tell an output that is up to date from one that must be converted again. It lives in one
// small file in the batch's output folder, one line per output written (the last line of an
// output wins), and travels with the folder when it is copied. Lines are appended under a lock
// in one write each, so several runs (shares of one farm job) can write into one folder at once
// without losing a line.
inline constexpr const char* kOutputRecordName = ".rasterkit-outputs";

// What an output found on disk is, for the batch as it stands.
enum class OutputState {
  kMissing,          // no output under that name
  kUpToDate,         // the record names this input, these settings and this very file
  kUpToDateByTime,   // no record; the output is whole and not older than the input
  kInputChanged,     // the input's size or time differ from the record's
  kSettingsChanged,  // the settings or the program version differ from the record's
  kDamaged,          // the output's size or contents differ from what was written
  kOlderThanInput,   // no record; the output is older than the input, or not whole
};

// True for the states whose output is left alone under "replace only when not up to date".
bool IsUpToDate(OutputState state);

// The words of a state for the plan and the debug lines: "settings changed", "output damaged".
std::string_view OutputStateWords(OutputState state);

// Reads the record of the batch's output folder (gJob.outputFolder) and the fingerprint of the
// settings as they stand (gSettings and gJob's batch fields). Called once when a batch or a
// plan starts; the record is read again only after this.
void OpenOutputRecord();

// With `unread`, the batches from now on read the record only when they judge an output, and
// keep no line in memory otherwise: for a watch that converts each file as it changes, whose
// memory must not grow with the outputs it writes.
void KeepOutputRecordUnread(bool unread);

// What the output `output` (a path formed for `entry`) is, judged by the record.
OutputState JudgeOutput(const QueuedFile& entry, const std::string& output);

// Appends the line of `output`, just put in place for `entry` and whole on the disk. False, with
// the system's reason, when the line could not be written.
bool RecordOutput(const QueuedFile& entry, const std::string& output, std::string& error);

// Flushes the lines appended so far to the disk and ends the record's use by this batch. False,
// with the reason, when the flush failed.
bool CloseOutputRecord(std::string& error);

// How many outputs since OpenOutputRecord were judged by their time alone (no record line).
int32_t OutputsJudgedByTime();

// The fingerprint of the settings that change the bytes of an output, as 16 hex digits.
std::string SettingsFingerprint();

}  // namespace rk
