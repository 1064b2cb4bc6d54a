#include "engine/fi_image.h"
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

int Place(int kind, int area, int size, int offset) {
  switch (kind) {
    case 0:
      return offset;
    case 1:
      return (area - size) / 2;
    default:
      return area - size - offset;
  }
}

}  // namespace

FIBITMAP* WatermarkStage(FIBITMAP* image, unsigned width, unsigned height) {
  const int type = gSettings.watermark.doWatermark;
  if (!image || type == 0) return image;
  if (FreeImage_GetBPP(image) != 24) image = Replace(image, FreeImage_ConvertTo24Bits(image));
  if (!image) return nullptr;

  // Without a picture (no font, undecodable image, failed drawing) the file goes on without it.
  FiImage picture(MakePicture(type));
  if (!picture) return image;

  const Placement placement = PlacementFor(type);
  if (placement.rotation > 0 && placement.rotation < 360) {
    picture.reset(FreeImage_Rotate(picture.get(), placement.rotation, nullptr));
    if (!picture) return Replace(image, nullptr);
  }

  const Area area = AreaFor(placement, static_cast<int>(width), static_cast<int>(height));
  const int dx = placement.xOffset, dy = placement.yOffset;
  int pw = static_cast<int>(FreeImage_GetWidth(picture.get()));
  int ph = static_cast<int>(FreeImage_GetHeight(picture.get()));
  if (pw + dx > area.width || ph + dy > area.height) {
    // Keep the top-left part that fits with the offsets; past the area nothing is left, and the
    // file fails.
    const int right = area.width < pw + dx ? area.width - dx : pw;
    const int bottom = area.height < ph + dy ? area.height - dy : ph;
    picture.reset(FreeImage_Copy(picture.get(), 0, 0, right, bottom));
    if (!picture) return Replace(image, nullptr);
    pw = static_cast<int>(FreeImage_GetWidth(picture.get()));
    ph = static_cast<int>(FreeImage_GetHeight(picture.get()));
  }

  int x = 0, y = 0;
  if (placement.position >= 0 && placement.position < static_cast<int>(std::size(kPositions))) {
    const auto& p = kPositions[placement.position];
    x = Place(p.column, area.width, pw, dx);
    y = Place(p.row, area.height, ph, dy);
  }
  x += area.x;
  y += area.y;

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
