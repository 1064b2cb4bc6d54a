#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rk {

// Output names and placement. Inputs come from gJob and gSettings.Advanced.

// The output file name from Advanced/Filename Mask with all 18 placeholders replaced.
std::string ExpandMask();

// The watermark text with the filename placeholders replaced; text with at most one "%" is
// returned unchanged and the rest of the text keeps its case.
std::string ExpandText(const std::string& text);

// The watermark text expanded as ExpandText does and cut into lines at every "%eol%" (any
// letter case) of the text itself; a "%eol%" that a placeholder's value brought in stays text.
std::vector<std::string> ExpandTextLines(const std::string& text);

// Output folder, the input subfolder when Keep Subfolders is on, then ExpandMask().
std::string FormOutputPath();

// False, with a reason, when `path` (formed by FormOutputPath) would land outside the batch's
// output folder: a mask that expands to an absolute path, or one that climbs out with "..".
// Subfolders inside the output folder are fine.
bool OutputStaysInsideFolder(const std::string& path, std::string& reason);

// Same folder as FormOutputPath, then ".rasterkit-" + date letters + five random letters + "." +
// the output extension + ".part": hidden, and matched by no image glob. ASCII only.
std::string FormTemporaryPath();

// True when `fileName` (no folder) has the form FormTemporaryPath gives: ".rasterkit-", at least
// six lower-case letters, a dot, an output format's extension and ".part"; or the form of older
// versions, "rasterkit", the letters, a dot and the extension.
bool IsTemporaryName(std::string_view fileName);

// Creates output folder + input subfolder level by level when Keep Subfolders is on. Each
// folder it creates is appended to `created` when given.
void EnsureOutputSubfolder(std::vector<std::string>* created = nullptr);

// Sets the output file's modification time by Advanced/File Timestamp (0 leaves it alone).
void ApplyTimestamp();

}  // namespace rk
