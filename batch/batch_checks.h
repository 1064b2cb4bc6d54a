#pragma once

#include <optional>
#include <span>
#include <string>

#include "batch/batch_run.h"

namespace rk {

// The checks that stand before a batch, as data: which check, the text a window shows when it
// fails, and the "Error: Invalid …" word of the console face. Both faces run the predicates from
// here, so a check means the same in each; each face decides how to tell the user.
enum class BatchCheck {
  kInputFiles,            // the queue holds files
  kOutputFolderGiven,     // an output folder was named
  kOutputFolderExists,    // ... and it is an existing folder
  kWidth,                 // with resizing on, the width lies in its range
  kHeight,                // ... and the height
  kWatermarkFont,         // a text watermark's font loads
  kWatermarkImageGiven,   // a picture watermark names a file
  kWatermarkImageUsable,  // ... which exists, is not a folder and is not empty
};

struct BatchCheckRow {
  BatchCheck check;
  const char* messageKey;   // Msg/<key> of the language table; %s1% is the failure's subject
  const char* consoleWhat;  // "Error: Invalid <what>" on the console
};

// Every check, in the order a window runs them before converting.
std::span<const BatchCheckRow> BatchChecks();

const BatchCheckRow& BatchCheckRowOf(BatchCheck check);

// True when `check` passes for `outputFolder` (as typed, ending with the separator or not) and
// gSettings. The font check loads the font into `font`, which holds it for the batch.
bool BatchCheckPasses(BatchCheck check, const std::string& outputFolder, WatermarkFontHold& font);

struct BatchCheckFailure {
  const BatchCheckRow* row;
  std::string subject;  // what the message names (%s1%): a folder, a font family, a file
};

// The first check that fails, in window order, or nothing when the batch may start.
std::optional<BatchCheckFailure> FirstFailingCheck(const std::string& outputFolder,
                                                   WatermarkFontHold& font);

}  // namespace rk
