#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "batch/input_collection.h"
#include "engine/fi_image.h"
#include "settings/app_settings.h"
#include "tests/gui/conversion_support.h"
#include "tests/gui/timer_lateness.h"
#include "tests/support/image_readback_support.h"
#include "tests/support/test_support.h"
#include "ui/command_tables.h"
#include "ui/main_window.h"
#include "ui/preview_pane.h"

namespace rk::test {
namespace {

namespace fs = std::filesystem;

// A picture of the pane as 8-bit RGBA, rows top first, like the test's readers give.
Rgba8 PixelsOf(const QImage& picture) {
  const QImage image = picture.convertToFormat(QImage::Format_RGBA8888);
  Rgba8 out;
  out.width = static_cast<unsigned>(image.width());
  out.height = static_cast<unsigned>(image.height());
  out.pixels.resize(size_t{out.width} * out.height * 4);
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(out.pixels.data() + size_t{out.width} * 4 * static_cast<size_t>(y),
                image.constScanLine(y), size_t{out.width} * 4);
  }
  return out;
}

// An RLE Targa of `side` x `side` at 24 bits, each row one colour: small on disk, large decoded.
std::string LargeRleTarga(unsigned side) {
  std::string bytes(18, '\0');
  bytes[2] = 10;
  bytes[12] = static_cast<char>(side & 0xff);
  bytes[13] = static_cast<char>(side >> 8);
  bytes[14] = static_cast<char>(side & 0xff);
  bytes[15] = static_cast<char>(side >> 8);
  bytes[16] = 24;
  bytes[17] = 0x20;
  for (unsigned y = 0; y < side; ++y) {
    const char pixel[4] = {'\xff', static_cast<char>(y), static_cast<char>(y >> 5), '\x40'};
    for (unsigned x = 0; x < side; x += 128) bytes.append(pixel, 4);
  }
  return bytes;
}

class PreviewTest : public ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    window_->SetPreviewShown(true);
    ASSERT_NE(window_->previewPane(), nullptr);
  }

  PreviewPane& pane() { return *window_->previewPane(); }

  // Makes row `row` the list's current row.
  void Select(int row) {
    const QModelIndex index = window_->fileList()->model()->index(row, 0);
    window_->fileList()->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    window_->fileList()->scrollTo(index);
  }

  // Waits for the pane to show a preview: true when it did within 60 s. `whileWaiting` runs on
  // each turn of the event loop.
  bool WaitForPreview() {
    int updates = 0;
    const QMetaObject::Connection seen =
        QObject::connect(&pane(), &PreviewPane::Updated, [&updates] { ++updates; });
    QElapsedTimer clock;
    clock.start();
    while ((updates == 0 || pane().Busy()) && clock.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QObject::disconnect(seen);
    return updates > 0 && !pane().Busy();
  }

  // Converts the queue into `out` and reads the file written for `name` back as RGBA.
  Rgba8 ConvertAndRead(const std::string& out, const std::string& name) {
    const std::string folder = UseOutputFolder(out);
    ConversionWatch watch;
    Convert();
    FiImage written(FreeImage_Load(FreeImage_GetFileType((folder + name).c_str(), 0),
                                   (folder + name).c_str(), 0));
    EXPECT_TRUE(written) << folder + name;
    return written ? ToRgba8(written.get()) : Rgba8{};
  }
};

struct ExactCase {
  const char* name;
  const char* extension;
  unsigned bpp;
  std::function<void()> settings;
};

class PreviewResult : public PreviewTest, public testing::WithParamInterface<ExactCase> {};

// The Result pane shows exactly the pixels a conversion then writes: lossless, lossy (the
// encoded bytes decoded) and with resize, frame and watermark drawn.
TEST_P(PreviewResult, EqualsTheFileTheConversionWrites) {
  const ExactCase& c = GetParam();
  c.settings();
  const std::string input = temp_ / "in/picture.tga";
  fs::create_directories(temp_ / "in");
  FiImage image(MakePatternImage(120, 90, c.bpp));
  SaveTarga(image.get(), input);
  ASSERT_TRUE(AddInputFile(input));
  ChooseFormat(c.extension);
  Select(0);
  ASSERT_TRUE(WaitForPreview()) << pane().FactsText().toStdString();
  const Rgba8 shown = PixelsOf(pane().ResultPicture());
  ASSERT_GT(shown.width, 0u) << pane().FactsText().toStdString();
  EXPECT_EQ(PixelsOf(pane().OriginalPicture()).width, 120u);

  const Rgba8 written = ConvertAndRead("out", std::string("picture.") + c.extension);
  EXPECT_EQ(shown.width, written.width);
  EXPECT_EQ(shown.height, written.height);
  EXPECT_EQ(MaxDifference(shown, written), 0) << pane().FactsText().toStdString();
  EXPECT_NE(pane().FactsText().indexOf(
                QString("Result: %1 \u00d7 %2").arg(written.width).arg(written.height)),
            -1)
      << pane().FactsText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PreviewResult,
    testing::Values(ExactCase{"PngWithAlpha", "png", 32, [] {}},
                    ExactCase{"JpgDecoded", "jpg", 24, [] { gSettings.output.jpgQuality = 20; }},
                    ExactCase{"ResizeFrameWatermark", "png", 24,
                              [] {
                                gSettings.transform.doImageResize = 1;
                                gSettings.transform.imageWidth = 50;
                                gSettings.transform.imageWidthUnit = 1;
                                gSettings.transform.imageHeight = 50;
                                gSettings.transform.imageHeightUnit = 1;
                                gSettings.frame.doFrame = 1;
                                gSettings.frame.solidLeft = 3;
                                gSettings.frame.solidTop = 2;
                                gSettings.watermark.doWatermark = 1;
                                gSettings.watermark.text = "%n% preview";
                              }}),
    [](const testing::TestParamInfo<ExactCase>& param) { return std::string(param.param.name); });

// A setting changed in the preferences makes the Result again; the original stays as it is.
TEST_F(PreviewTest, AChangedSettingUpdatesTheResult) {
  QueueTga("in/a.tga", 64, 48);
  ChooseFormat("png");
  Select(0);
  ASSERT_TRUE(WaitForPreview());
  ASSERT_EQ(pane().ResultPicture().width(), 64);

  gSettings.transform.doImageResize = 1;
  gSettings.transform.imageWidth = 16;
  gSettings.transform.imageWidthUnit = 0;
  gSettings.transform.imageHeight = 12;
  gSettings.transform.imageHeightUnit = 0;
  window_->SettingsChanged();
  ASSERT_TRUE(WaitForPreview());
  EXPECT_EQ(pane().ResultPicture().width(), 16);
  EXPECT_EQ(pane().ResultPicture().height(), 12);
  EXPECT_EQ(pane().OriginalPicture().width(), 64);

  // Another format is another result.
  ChooseFormat("jpg");
  ASSERT_TRUE(WaitForPreview());
  EXPECT_NE(pane().FactsText().indexOf("24-bit JPG"), -1) << pane().FactsText().toStdString();
}

// A file the front check refuses fails in the helper; the pane says why and shows nothing.
TEST_F(PreviewTest, AHostileFileShowsItsReason) {
  WriteFile(temp_ / "in/bad.tga", std::string(64, '\xee'));
  ASSERT_TRUE(AddInputFile(temp_ / "in/bad.tga"));
  ChooseFormat("png");
  Select(0);
  ASSERT_TRUE(WaitForPreview());
  EXPECT_TRUE(pane().ResultPicture().isNull());
  EXPECT_TRUE(pane().OriginalPicture().isNull());
  EXPECT_NE(pane().FactsText().indexOf("refused by the Targa check"), -1)
      << pane().FactsText().toStdString();
}

// An 8192 x 8192 file is previewed without holding up the window, scaled down for the pane
// under the helper's memory limit; 1:1 then asks for every pixel.
TEST_F(PreviewTest, ALargeFilePreviewsWithoutBlockingTheWindow) {
  WriteFile(temp_ / "in/large.tga", LargeRleTarga(8192));
  ASSERT_TRUE(AddInputFile(temp_ / "in/large.tga"));
  ChooseFormat("png");
  TimerLateness lateness;
  Select(0);
  ASSERT_TRUE(WaitForPreview());
  lateness.Stop();
  EXPECT_LE(lateness.worst(), 250);
  EXPECT_GT(lateness.ticks(), 0);
  EXPECT_EQ(pane().ResultPicture().width(), kPaneLargestSide) << pane().FactsText().toStdString();
  EXPECT_NE(pane().FactsText().indexOf("Result: 8192 \u00d7 8192"), -1);
  EXPECT_NE(pane().FactsText().indexOf("scaled down"), -1);
  // A pixel of the scaled picture has the mean colour of the four rows it stands for (blue 0..3).
  EXPECT_EQ(pane().ResultPicture().pixelColor(5, 0), QColor(0x40, 0, 2));
}

// A 32-bit file with alpha among 200 others: the original shows its alpha over the
// checkerboard, the jpg result is opaque and the pane says what the file loses. Under a real
// display with RK_SHOT_DIR set, the window is shot for a person to look at.
TEST_F(PreviewTest, AlphaThatAFormatDropsIsShownAndTold) {
  QueueMany("in/many", 200, "texture_");
  const std::string input = temp_ / "in/alpha.tga";
  FiImage image(MakePatternImage(160, 120, 32));
  SaveTarga(image.get(), input);
  ASSERT_TRUE(AddInputFile(input));
  window_->resize(980, 600);
  window_->show();
  ChooseFormat("jpg");
  Select(200);
  ASSERT_TRUE(WaitForPreview());
  const QImage& original = pane().OriginalPicture();
  ASSERT_EQ(original.width(), 160);
  EXPECT_EQ(original.pixelColor(0, 60).alpha(), 255);
  EXPECT_LT(original.pixelColor(159, 60).alpha(), 8);
  const QImage& result = pane().ResultPicture();
  ASSERT_EQ(result.width(), 160);
  EXPECT_EQ(result.pixelColor(159, 60).alpha(), 255);
  EXPECT_NE(pane().FactsText().indexOf("Original: 160 \u00d7 120, 32-bit"), -1)
      << pane().FactsText().toStdString();
  EXPECT_NE(pane().FactsText().indexOf("Loses: "), -1) << pane().FactsText().toStdString();
  ShootWhenAsked("side-by-side");
  pane().SetOneToOne(true);
  ShootWhenAsked("one-to-one");
}

// Hiding the pane ends its work and is kept in the settings; showing it again previews again.
TEST_F(PreviewTest, TheViewMenuTogglesThePaneAndTheSettingKeepsIt) {
  QueueTga("in/a.tga", 20, 10);
  ChooseFormat("bmp");
  Select(0);
  window_->RunCommand(kCommandPreview);
  EXPECT_FALSE(window_->PreviewShown());
  EXPECT_EQ(gSettings.window.preview, 0);
  EXPECT_FALSE(pane().Busy());
  window_->RunCommand(kCommandPreview);
  EXPECT_TRUE(window_->PreviewShown());
  EXPECT_EQ(gSettings.window.preview, 1);
  ASSERT_TRUE(WaitForPreview());
  EXPECT_EQ(pane().ResultPicture().width(), 20);
}

}  // namespace
}  // namespace rk::test
