// Measures the PNG encoder's row filter rules on a folder of Targa files: for each rule and
// compression level, the processor time of the encoding (unaffected by other processes on the
// machine) and the total size, beside FreeImage's own PNG writer.
// Usage: png_filters FOLDER
#include <FreeImage.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/checked_file.h"
#include "engine/fi_image.h"
#include "engine/writers/png_encoder.h"

namespace {

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Rule {
  const char* name;
  rk::PngFilterRule rule;
};

// clang-format off
constexpr Rule kRules[] = {
    {"none",        rk::PngFilterRule::kNone},
    {"up",          rk::PngFilterRule::kUp},
    {"paeth",       rk::PngFilterRule::kPaeth},
    {"minimum-sum", rk::PngFilterRule::kMinimumSum},
};
// clang-format on

double Seconds(double since) { return CpuSeconds() - since; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: png_filters FOLDER\n");
    return 2;
  }
  std::vector<rk::FiImage> images;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.path().extension() != ".tga") continue;
    images.emplace_back(FreeImage_Load(FIF_TARGA, entry.path().c_str(), TARGA_DEFAULT));
    if (!images.back()) images.pop_back();
  }
  const std::string scratch =
      (std::filesystem::temp_directory_path() / "png_filters_scratch.png").string();
  std::printf("%zu images\n%-12s %5s %9s %12s\n", images.size(), "filters", "level", "seconds",
              "bytes");
  for (const int level : {1, 6, 9}) {
    const auto start = CpuSeconds();
    uintmax_t bytes = 0;
    for (const auto& image : images) {
      FreeImage_Save(FIF_PNG, image.get(), scratch.c_str(), level);
      bytes += std::filesystem::file_size(scratch);
    }
    std::printf("%-12s %5d %9.2f %12ju\n", "FreeImage", level, Seconds(start), bytes);
    for (const Rule& rule : kRules) {
      const auto ruleStart = CpuSeconds();
      uintmax_t ruleBytes = 0;
      for (const auto& image : images) {
        rk::CheckedFile file;
        std::string error;
        if (!file.Open(scratch, error) ||
            !rk::EncodePng(image.get(), {level, rule.rule}, file, error) || !file.Finish(error)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        }
        ruleBytes += std::filesystem::file_size(scratch);
      }
      std::printf("%-12s %5d %9.2f %12ju\n", rule.name, level, Seconds(ruleStart), ruleBytes);
    }
  }
  std::filesystem::remove(scratch);
  return 0;
}
