#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/stages/drawing_library.h"
#include "engine/stages/stages.h"
#include "engine/stages/watermark_font.h"
#include "engine/stages/watermark_picture.h"
#include "settings/app_settings.h"

namespace rk {

namespace {

// Where and how the picture of the chosen watermark type is placed.
struct Placement {
  int rotation;  // degrees
  int boundary;  // 0 image, 1 inside the frame
  int position;  // 0 top-left .. 8 bottom-right
  int xOffset;
  int yOffset;
};

Placement PlacementFor(int type) {
  const WatermarkSettings& w = gSettings.watermark;
  if (type == 1) {
    return {w.textRotation, w.textBoundary, w.textPosition, w.textXOffset, w.textYOffset};
  }
  return {w.imageRotation, w.imageBoundary, w.imagePosition, w.imageXOffset, w.imageYOffset};
}

FIBITMAP* MakePicture(int type) {
  if (type == 1) {
    // The font is normally loaded when the batch starts; load it here if it was not.
    if (!WatermarkFontLoaded() && !LoadWatermarkFont()) return nullptr;
    return MakeTextPicture();
  }
  if (type == 2) return MakeImagePicture();
  return nullptr;
}

struct Area {
  int x;
  int y;
  int width;
  int height;
};

// The image, or the inside of the frame when the boundary is the frame and a frame is drawn.
Area AreaFor(const Placement& placement, int width, int height) {
  const FrameSettings& f = gSettings.frame;
  if (placement.boundary == 1 && f.doFrame != 0) {
    return {f.solidLeft, f.solidTop, width - f.solidLeft - f.solidRight,
            height - f.solidTop - f.solidBottom};
  }
  return {0, 0, width, height};
}

// Column and row factors of the nine positions: 0 near edge plus offset, 1 centred without
// offset, 2 far edge minus offset.
// clang-format off
constexpr struct { int column; int row; } kPositions[] = {
    {0, 0}, {1, 0}, {2, 0},  // top-left, top-centre, top-right
    {0, 1}, {1, 1}, {2, 1},  // middle-left, middle-centre, middle-right
    {0, 2}, {1, 2}, {2, 2},  // bottom-left, bottom-centre, bottom-right
};
// clang-format on

struct Position {
  int column;
  int row;
};

// Column and row factor of a position outside the nine: at the area's origin, offsets unused.
constexpr int kAtOrigin = 3;

// The column and row factors of `position`.
Position PositionOf(int position) {
  if (position < 0 || position >= static_cast<int>(std::size(kPositions))) {
    return {kAtOrigin, kAtOrigin};
  }
  return {kPositions[position].column, kPositions[position].row};
}

struct FitSize {
  int width;
  int height;
};

// The largest size of `width` x `height`'s proportions inside `roomWidth` x `roomHeight` (all
// at least 1): the tighter side fills its room, the other is rounded, never below 1 pixel.
FitSize FitInside(int width, int height, int roomWidth, int roomHeight) {
  const int64_t w = width, h = height, rw = roomWidth, rh = roomHeight;
  if (rw * h <= rh * w) {
    const int64_t fitted = (h * rw + w / 2) / w;
    return {roomWidth, static_cast<int>(std::clamp<int64_t>(fitted, 1, rh))};
  }
  const int64_t fitted = (w * rh + h / 2) / h;
  return {static_cast<int>(std::clamp<int64_t>(fitted, 1, rw)), roomHeight};
}

int Place(int kind, int area, int size, int offset) {
  switch (kind) {
    case 0:
      return offset;
    case 1:
      return (area - size) / 2;
    case 2:
      return area - size - offset;
    default:
      return 0;
  }
}

}  // namespace

FIBITMAP* WatermarkStage(FIBITMAP* image, unsigned width, unsigned height) {
  const int type = gSettings.watermark.doWatermark;
  if (!image || type == 0) return image;
  // Text and picture watermarks are both drawn: without the drawing libraries the file fails
  // with the reason, which names the library and its package.
  if (!DrawingAvailable(gJob.failureReason)) return Replace(image, nullptr);
  if (FreeImage_GetBPP(image) != 24) image = Replace(image, FreeImage_ConvertTo24Bits(image));
  if (!image) return nullptr;

  // Without a picture (no font, undecodable image, failed drawing) the file goes on without it.
  FiImage picture(MakePicture(type));
  if (!picture) {
    // The batch checked the picture file; one changed or damaged since is told, not hidden.
    if (type == 2) {
      gJob.warnings.push_back("watermark left out: the picture " + gSettings.watermark.image +
                              " cannot be read as png, bmp or jpeg");
    }
    return image;
  }

  const Placement placement = PlacementFor(type);
  if (placement.rotation > 0 && placement.rotation < 360) {
    picture.reset(FreeImage_Rotate(picture.get(), placement.rotation, nullptr));
    if (!picture) return Replace(image, nullptr);
  }

  const Area area = AreaFor(placement, static_cast<int>(width), static_cast<int>(height));
  const int dx = placement.xOffset, dy = placement.yOffset;
  const int column = PositionOf(placement.position).column;
  const int row = PositionOf(placement.position).row;
  // Room for the picture: the area less the offset where the position uses it.
  const int roomWidth = column == 0 || column == 2 ? area.width - dx : area.width;
  const int roomHeight = row == 0 || row == 2 ? area.height - dy : area.height;
  int pw = static_cast<int>(FreeImage_GetWidth(picture.get()));
  int ph = static_cast<int>(FreeImage_GetHeight(picture.get()));
  if (roomWidth < 1 || roomHeight < 1) {
    // Not one pixel of it can be drawn: the file goes on without it, and says so.
    gJob.warnings.push_back("watermark left out: no room for it inside " + std::to_string(width) +
                            " x " + std::to_string(height) + " with its offsets");
    return image;
  }
  if (pw > roomWidth || ph > roomHeight) {
    const FitSize fit = FitInside(pw, ph, roomWidth, roomHeight);
    picture.reset(FreeImage_Rescale(picture.get(), fit.width, fit.height, FILTER_BILINEAR));
    if (!picture) return Replace(image, nullptr);
    gJob.warnings.push_back("watermark scaled down from " + std::to_string(pw) + " x " +
                            std::to_string(ph) + " to " + std::to_string(fit.width) + " x " +
                            std::to_string(fit.height) + " to fit the image");
    pw = fit.width;
    ph = fit.height;
  }

  const int x = area.x + Place(column, area.width, pw, dx);
  const int y = area.y + Place(row, area.height, ph, dy);

  FiImage canvas(FreeImage_AllocateT(FIT_BITMAP, static_cast<int>(width), static_cast<int>(height),
                                     static_cast<int>(FreeImage_GetBPP(picture.get()))));
  if (!canvas) return Replace(image, nullptr);
  // A plain copy onto the transparent canvas (a blend factor of 255 would dim colour and alpha by
  // a 256th). A picture that does not fit at (x, y) is not pasted; the canvas stays transparent.
  constexpr int kCopyWithoutBlending = 256;
  FreeImage_Paste(canvas.get(), picture.get(), x, y, kCopyWithoutBlending);
  return Replace(image, FreeImage_Composite(canvas.get(), FALSE, nullptr, image));
}

}  // namespace rk
