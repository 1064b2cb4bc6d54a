#pragma once

#include <FreeImage.h>

#include <memory>

namespace rk {

struct FreeImageUnloader {
  void operator()(FIBITMAP* image) const {
    if (image) FreeImage_Unload(image);
  }
};

// Owns one FreeImage bitmap; stages hold their working image in one so no early return leaks.
using FiImage = std::unique_ptr<FIBITMAP, FreeImageUnloader>;

// Returns `next` as the image to continue with and releases `current` when they differ.
inline FIBITMAP* Replace(FIBITMAP* current, FIBITMAP* next) {
  if (current && current != next) FreeImage_Unload(current);
  return next;
}

}  // namespace rk
