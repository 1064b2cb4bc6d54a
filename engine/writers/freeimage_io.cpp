/*
 * Adapts a CheckedFile to FreeImage's handle-based I/O: each callback casts the handle back to the
 * CheckedFile and turns its results into item counts or 0/-1 codes. The save functions hand these
 * callbacks to FreeImage_SaveToHandle, then call Finish on the file.
 */
#include "engine/writers/freeimage_io.h"

namespace rk {
namespace {

CheckedFile& FileOf(fi_handle handle) { return *static_cast<CheckedFile*>(handle); }

unsigned DLL_CALLCONV ReadItems(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  // Checked before the division below, so a zero-size read returns 0 items.
  if (size == 0) return 0;
  const size_t got = FileOf(handle).Read(buffer, static_cast<size_t>(size) * count);
  // Only whole items count: 10 bytes read as 4-byte items gives 2.
  return static_cast<unsigned>(got / size);
}

unsigned DLL_CALLCONV WriteItems(void* buffer, unsigned size, unsigned count, fi_handle handle) {
  return FileOf(handle).Write(buffer, static_cast<size_t>(size) * count) ? count : 0;
}

int DLL_CALLCONV SeekTo(fi_handle handle, long offset, int origin) {
  return FileOf(handle).Seek(offset, origin) ? 0 : -1;
}

long DLL_CALLCONV TellPosition(fi_handle handle) {
  return static_cast<long>(FileOf(handle).Tell());
}

}  // namespace

FreeImageIO* CheckedFileIO() {
  // Built once and shared by every caller; the callbacks need nothing but the handle.
  static FreeImageIO io = {ReadItems, WriteItems, SeekTo, TellPosition};
  return &io;
}

bool SaveThroughCheckedFile(FREE_IMAGE_FORMAT format, FIBITMAP* image, int flags, CheckedFile& file,
                            std::string& error) {
  error.clear();
  const bool saved = FreeImage_SaveToHandle(format, image, CheckedFileIO(), &file, flags) != 0;
  // A failed write explains a refusal better than the library's own words, so it comes first.
  if (!file.Finish(error)) return false;
  // The file finished without a write failure, so false here means FreeImage itself refused.
  return saved;
}

bool SaveThroughCheckedFile(FREE_IMAGE_FORMAT format, FIBITMAP* image, int flags,
                            const std::string& path, std::string& error) {
  error.clear();
  CheckedFile file;
  if (!file.Open(path, error)) return false;
  return SaveThroughCheckedFile(format, image, flags, file, error);
}

}  // namespace rk
