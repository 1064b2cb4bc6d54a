#pragma once

#include <string>

class QComboBox;

namespace rk {

class FileList;

// The extension of the format chosen in `box` (a box FillFormatBox filled); empty when its item
// names none.
std::string ChosenExtension(const QComboBox& box);

// The Convert command. Checks the queue, the output folder and the settings in a fixed order
// and refuses with the first failure's message and "Conversion stopped", changing nothing; else
// fills the batch fields for the format chosen in `formatBox`, puts the output folder at the
// head of the history, runs the batch behind its progress window and marks the rows of the
// files that failed or were skipped. With a `helperProgram` (this program's executable), files are
// converted in helper processes started from it; without one, in this process. The queue, the rows
// and the settings are left as they were, so the same list can be converted again at once.
void StartConversion(FileList& files, const QComboBox& formatBox, const std::string& helperProgram);

}  // namespace rk
