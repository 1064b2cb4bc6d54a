// The floor of the benchmark: the least a FreeImage-based converter must do per file, a load
// and a save with the same flags, in one process with nothing else around it.
// Usage: floor INPUT_FOLDER OUTPUT_FOLDER png|jpg FLAGS
#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: floor INPUT_FOLDER OUTPUT_FOLDER png|jpg FLAGS\n");
    return 2;
  }
  const std::filesystem::path input = argv[1];
  const std::filesystem::path output = argv[2];
  const std::string format = argv[3];
  const int flags = std::atoi(argv[4]);
  const FREE_IMAGE_FORMAT fif = format == "png" ? FIF_PNG : FIF_JPEG;
  int failed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(input)) {
    if (entry.path().extension() != ".tga") continue;
    FIBITMAP* image = FreeImage_Load(FIF_TARGA, entry.path().c_str(), TARGA_DEFAULT);
    if (!image) {
      ++failed;
      continue;
    }
    if (fif == FIF_JPEG && FreeImage_GetBPP(image) == 32) {
      // The JPEG writer takes 24 bits; converters flatten alpha first, so does the floor.
      FIBITMAP* flat = FreeImage_ConvertTo24Bits(image);
      FreeImage_Unload(image);
      image = flat;
    }
    const auto target = output / entry.path().filename().replace_extension(format);
    if (!FreeImage_Save(fif, image, target.c_str(), flags)) ++failed;
    FreeImage_Unload(image);
  }
  return failed == 0 ? 0 : 1;
}
