#include "engine/output_prediction.h"

#include <FreeImage.h>

#include <algorithm>
#include <limits>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/format_registry.h"
#include "engine/stages/geometry.h"
#include "engine/stages/stages.h"
#include "engine/targa/targa_reader.h"
#include "engine/writers/output_encoding.h"
#include "settings/app_settings.h"

namespace rk {
namespace {

int32_t ToInt32(uint64_t value) {
  return static_cast<int32_t>(
      std::min<uint64_t>(value, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

// A 1 x 1 bitmap with the colour map and transparency table of the loaded (header-only) bitmap
// `loaded`, to put through the colour stages: on an image of up to 8 bits, whether they leave a
// colour map depends on the colour map alone (they adjust it, or replace it by a fixed grey or
// black-and-white one), never on the pixels.
FIBITMAP* StandIn(FIBITMAP* loaded) {
  const unsigned bpp = FreeImage_GetBPP(loaded);
  FIBITMAP* standIn = FreeImage_Allocate(1, 1, static_cast<int>(bpp));
  if (!standIn) return nullptr;
  const RGBQUAD* from = FreeImage_GetPalette(loaded);
  RGBQUAD* to = FreeImage_GetPalette(standIn);
  if (from && to) std::copy_n(from, FreeImage_GetColorsUsed(loaded), to);
  FreeImage_SetTransparencyTable(standIn, FreeImage_GetTransparencyTable(loaded),
                                 static_cast<int>(FreeImage_GetTransparencyCount(loaded)));
  return standIn;
}

// True when the colour of a colour-mapped source reaches the depth conversion (which decides
// the automatic depth of the formats that store 8 bits as grey only): rotation, resizing,
// flattening, the frame and the watermark turn the colour map into true colour but keep its
// colour; the colour stages, run here on a stand-in, may make it grey.
bool SourceColourReachesDepthConversion(FIBITMAP* loaded) {
  if (!IsColourMapped(loaded)) return false;
  FiImage standIn(StandIn(loaded));
  standIn.reset(ColorCorrectStage(standIn.release()));
  standIn.reset(GreyscaleStage(standIn.release()));
  standIn.reset(ThresholdStage(standIn.release()));
  standIn.reset(DitherStage(standIn.release()));
  return standIn && IsColourMapped(standIn.get());
}

}  // namespace

OutputPrediction PredictOutput(const std::string& path, const TargaFacts& facts) {
  TargaShape shape;
  std::string reason;
  if (!DescribeAcceptedTarga(path, facts, shape, reason)) {
    shape.width = facts.width;
    shape.height = facts.height;
    shape.bpp = facts.depth;
  }
  const ImageSize size{shape.width, shape.height};

  OutputPrediction prediction;
  prediction.sourceDepth = static_cast<int32_t>(shape.bpp);
  // In the order of the pipeline: rotation, resizing, the format's size limit.
  const TransformSettings& transform = gSettings.transform;
  const ImageSize resized = ResizedSize(transform, RotatedSize(transform, size));
  const OutputFormat* row = FindOutputFormat(gJob.outputExtension);
  const ImageSize output = SizeLimitedSize(row != nullptr ? row->sizeLimit : 0, resized);
  prediction.outputWidth = ToInt32(output.width);
  prediction.outputHeight = ToInt32(output.height);

  prediction.targetDepth = gJob.targetDepth;
  if (gJob.automaticDepth) {
    const bool colourMapped =
        shape.header && SourceColourReachesDepthConversion(shape.header.get());
    prediction.targetDepth =
        AutomaticDepthFor(gJob.outputExtension, prediction.sourceDepth, colourMapped,
                          shape.header && HasPartialTransparency(shape.header.get()));
  }
  return prediction;
}

}  // namespace rk
