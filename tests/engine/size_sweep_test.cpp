// Every output format at sides from 1 to 257 pixels, from every kind of source: the file must be
// written, pass the format's own verification, and read back at the right size through a decoder
// other than the writer's. Row padding, block edges and minimum sizes are where writers break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/conversion_job.h"
#include "engine/fi_image.h"
#include "engine/format_registry.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"
#include "tests/support/image_readback_support.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

// Sides around every power of two up to a byte's range, and the smallest sides one by one.
constexpr unsigned kSides[] = {1,  2,  3,  4,  5,  7,  8,   15,  16, 17,
                               31, 32, 33, 63, 64, 65, 255, 256, 257};

// Width and height pairs: each side with the side at the mirrored place of the list (1 x 257 ...
// 257 x 1), so every side is met as a width and as a height, next to a large or a small other
// side; and the small sides as squares, where a block codec has less than one block each way.
std::vector<std::pair<unsigned, unsigned>> SizePairs() {
  std::vector<std::pair<unsigned, unsigned>> pairs;
  constexpr size_t count = std::size(kSides);
  for (size_t i = 0; i < count; ++i) {
    pairs.emplace_back(kSides[i], kSides[count - 1 - i]);
    if (kSides[i] <= 8) pairs.emplace_back(kSides[i], kSides[i]);
  }
  return pairs;
}

enum class Source { kRgb24, kRgba32, kGrey8, kMap8 };

constexpr Source kSources[] = {Source::kRgb24, Source::kRgba32, Source::kGrey8, Source::kMap8};

const char* SourceName(Source source) {
  switch (source) {
    case Source::kRgb24:
      return "24-bit";
    case Source::kRgba32:
      return "32-bit with alpha";
    case Source::kGrey8:
      return "8-bit grey";
    case Source::kMap8:
      return "8-bit colour map";
  }
  return "";
}

FIBITMAP* MakeSource(Source source, unsigned width, unsigned height) {
  switch (source) {
    case Source::kRgb24:
      return test::MakePatternImage(width, height, 24);
    case Source::kRgba32:
      return test::MakePatternImage(width, height, 32);
    case Source::kGrey8: {
      FiImage colour(test::MakePatternImage(width, height, 24));
      return FreeImage_ConvertToGreyscale(colour.get());
    }
    case Source::kMap8:
      return test::MakeColourMappedImage(width, height);
  }
  return nullptr;
}

// The size a format writes: a side over the format's limit squeezes the picture to a square of
// the limit (icons).
std::pair<unsigned, unsigned> WrittenSize(const std::string& extension, unsigned width,
                                          unsigned height) {
  const unsigned limit = FindOutputFormat(extension)->sizeLimit;
  if (limit != 0 && (width > limit || height > limit)) return {limit, limit};
  return {width, height};
}

class SizeSweep : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    InitialiseImageLibraries();
    SetDefaultSettings(gSettings, true);
    gJob = ConversionJob{};
    fs::create_directory(folder_.path() / "out");
  }
  void TearDown() override { gPipelineOptions.verify = false; }

  // Converts `source` with verification on or off; the reason of a failure, empty on success.
  std::string Convert(const std::string& source, bool verify) {
    gPipelineOptions.verify = verify;
    StartBatch(gJob, GetParam(), folder_.folder() + "out/");
    gJob.inputPath = source;
    gJob.inputSubfolder.clear();
    const bool converted = ConvertCurrentFile();
    gPipelineOptions.verify = false;
    if (converted) return "";
    return gJob.failureReason.empty() ? "failed without a reason" : gJob.failureReason;
  }

  test::TempFolder folder_;
};

// Formats the shared read-back decodes in a process per file (dds, pfm and non-square icons go
// to ImageMagick or Pillow) or that FreeImage cannot read at every size (a pcx file one pixel
// wide, where Pillow too takes the pad byte of a plane for a colour). ImageMagick decodes them
// all, in one run per format.
bool ReadByImageMagick(const std::string& extension) {
  return extension == "dds" || extension == "pfm" || extension == "ico" || extension == "pcx";
}

// The width and height of every file ImageMagick can decode, by path; unreadable files are
// missing.
std::map<std::string, std::pair<unsigned, unsigned>> IdentifiedSizes(
    const std::vector<std::string>& paths, const std::string& listing) {
  std::string command = "identify -format '%i|%w|%h\\n'";
  // Appended in steps: GCC 12's -Wrestrict misreads sums of strings at -O3.
  for (const std::string& path : paths) {
    command += " '";
    command += path;
    command += "[0]'";
  }
  command += " >'";
  command += listing;
  command += "' 2>/dev/null";
  // Exits with 1 when a file is unreadable; that file is then missing from the listing.
  [[maybe_unused]] const int status = std::system(command.c_str());
  std::map<std::string, std::pair<unsigned, unsigned>> sizes;
  std::ifstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find('|');
    const size_t second = line.find('|', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    sizes[line.substr(0, first)] = {
        static_cast<unsigned>(std::stoul(line.substr(first + 1, second - first - 1))),
        static_cast<unsigned>(std::stoul(line.substr(second + 1)))};
  }
  return sizes;
}

std::string SizeText(unsigned width, unsigned height) {
  std::string text = std::to_string(width);
  text += 'x';
  text += std::to_string(height);
  return text;
}

TEST_P(SizeSweep, WritesVerifiesAndReadsBackEverySize) {
  const std::string& extension = GetParam();
  std::vector<std::string> failures;
  struct Written {
    std::string name;  // the case, for messages
    std::string path;
    std::pair<unsigned, unsigned> size;  // the size the file must have
  };
  std::vector<Written> written;
  for (const Source kind : kSources) {
    for (const auto& [width, height] : SizePairs()) {
      const std::string name = std::string(SourceName(kind)) + " " + SizeText(width, height);
      FiImage image(MakeSource(kind, width, height));
      ASSERT_TRUE(image) << name;
      // A file per case, so the read-back can take them all at once.
      std::string fileName = "S";
      fileName += std::to_string(static_cast<int>(kind));
      fileName += '_';
      fileName += SizeText(width, height);
      fileName += ".tga";
      const std::string source = folder_ / fileName;
      test::SaveTarga(image.get(), source);

      std::string problem = Convert(source, true);
      if (!problem.empty()) failures.push_back(name + ": with --verify: " + problem);
      problem = Convert(source, false);
      if (!problem.empty()) {
        failures.push_back(name + ": " + problem);
        continue;
      }
      written.push_back({name, gJob.outputPath, WrittenSize(extension, width, height)});
    }
  }

  std::map<std::string, std::pair<unsigned, unsigned>> identified;
  if (ReadByImageMagick(extension)) {
    std::vector<std::string> paths;
    for (const Written& file : written) paths.push_back(file.path);
    identified = IdentifiedSizes(paths, folder_ / "sizes.txt");
  }
  for (const Written& file : written) {
    std::pair<unsigned, unsigned> got;
    if (ReadByImageMagick(extension)) {
      const auto found = identified.find(file.path);
      if (found == identified.end()) {
        failures.push_back(file.name + ": ImageMagick cannot read it");
        continue;
      }
      got = found->second;
    } else {
      const test::ReadBack back = test::ReadOutput(file.path, extension, folder_.folder());
      if (!back.image) {
        failures.push_back(file.name + ": unreadable: " + back.problem);
        continue;
      }
      got = {FreeImage_GetWidth(back.image.get()), FreeImage_GetHeight(back.image.get())};
    }
    if (got != file.size) {
      failures.push_back(file.name + ": read back as " + SizeText(got.first, got.second));
    }
  }

  std::string list;
  for (const std::string& failure : failures) list += "\n  " + failure;
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed cases of " << extension << ":"
                                << list;
}

INSTANTIATE_TEST_SUITE_P(Engine, SizeSweep, testing::ValuesIn(OutputFormats()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace rk
