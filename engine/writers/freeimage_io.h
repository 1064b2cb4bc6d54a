#pragma once

#include <FreeImage.h>

#include <string>

#include "base/checked_file.h"

namespace rk {

// FreeImage's I/O callbacks over a CheckedFile; the handle given with them is the CheckedFile*.
// A failed write returns 0 items, so the plugins that look at it stop early; those that don't
// are caught by the file's record all the same.
FreeImageIO* CheckedFileIO();

// Saves `image` as `format` with `flags` into `path` and checks every byte. On failure `error`
// names the system's error ("cannot write /out/a.png: No space left on device") when the file
// could not be created or any write failed, and is left empty when FreeImage itself refused,
// for the caller to describe. Not for j2k and jp2: their plugin keeps trying a failed write for
// ever (WriteJ2k and WriteJp2 write them).
bool SaveThroughCheckedFile(FREE_IMAGE_FORMAT format, FIBITMAP* image, int flags,
                            const std::string& path, std::string& error);

// The same onto a file opened by the caller (tests inject faults into it), which is finished.
bool SaveThroughCheckedFile(FREE_IMAGE_FORMAT format, FIBITMAP* image, int flags, CheckedFile& file,
                            std::string& error);

}  // namespace rk
