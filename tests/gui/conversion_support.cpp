/*
 * Helpers for GUI tests that run a real conversion and watch its progress window. ConversionWatch
 * polls the modal progress window from a QTimer: while the batch runs, it records title changes,
 * takes at most one running shot and calls `during`. Once the batch has ended, it records the
 * window a single time and then keeps trying to close it. FileGate installs a
 * gBeforeConvertingFile hook that holds each file until the test releases its number or 20 seconds
 * pass. ConversionTest queues Targa inputs and chooses output settings, and its TearDown clears
 * the global hooks so they cannot reach later tests.
 */
#include "tests/gui/conversion_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <thread>

#include "batch/conversion_worker.h"
#include "batch/input_collection.h"
#include "engine/conversion_job.h"
#include "engine/format_registry.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"
#include "tests/support/test_support.h"
#include "ui/command_tables.h"
#include "ui/output_history.h"

namespace rk::test {

namespace fs = std::filesystem;

void ShootWhenAsked(const char* moment) {
  const char* folder = std::getenv("RK_SHOT_DIR");
  if (folder == nullptr || QGuiApplication::primaryScreen() == nullptr) return;
  QTest::qWait(150);  // the window paints what it was just given
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  // Grabbing window 0 takes the whole screen, so any dialogs on top are captured too.
  QGuiApplication::primaryScreen()->grabWindow(0).save(
      QString::fromStdString(std::string(folder) + "/" + name + "-" + moment + ".png"));
}

ConversionWatch::ConversionWatch(std::function<void(ConversionProgressDialog&)> during)
    : during_(std::move(during)) {
  // At 5 ms a tick sees the window between files; the connection dies with timer_, so ticks stop
  // when the watch is destroyed.
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  timer_.start();
}

void ConversionWatch::Tick() {
  // A screenshot waits in a nested event loop; the ticks meanwhile leave the window alone.
  if (busy_) return;
  busy_ = true;
  // The guard clears busy_ on every way out of Tick, including the early returns below.
  struct Done {
    bool& busy;
    ~Done() { busy = false; }
  } done{busy_};
  // There is no modal window before the dialog opens or after it has closed, and the tick then
  // does nothing.
  auto* window = qobject_cast<ConversionProgressDialog*>(QApplication::activeModalWidget());
  if (window == nullptr) return;
  if (!window->ended()) {
    if (window->okButton()->isEnabled()) okEnabledEarly_ = true;
    // A title is appended only when it differs from the last one, so a title kept over many ticks
    // is listed once.
    if (titles_.isEmpty() || titles_.back() != window->windowTitle()) {
      titles_.append(window->windowTitle());
    }
    // With the default shootAt_ of 2, the shot is taken once the bar reaches 2; shotRunning_ keeps
    // it to one shot.
    if (!shotRunning_ && window->bar()->value() >= shootAt_) {
      shotRunning_ = true;
      ShootWhenAsked("running");
    }
    if (during_) during_(*window);
    return;
  }
  // The ended window is recorded only once, although later ticks may still find it open before the
  // close takes effect.
  if (!ended_.seen) {
    ended_.seen = true;
    ended_.title = window->windowTitle();
    ended_.name = window->nameText()->text();
    ended_.time = window->timeText()->text();
    ended_.timeVisible = window->timeText()->isVisible();
    if (window->skippedText() != nullptr && window->skippedText()->isVisible()) {
      ended_.skipped = window->skippedText()->text();
    }
    ended_.barPlace = window->bar()->geometry();
    ended_.bar = window->bar()->value();
    ended_.barMaximum = window->bar()->maximum();
    ended_.okEnabled = window->okButton()->isEnabled();
    if (window->failureList() != nullptr) {
      ended_.failures = window->failureList()->toPlainText();
      ended_.failuresWrap = window->failureList()->lineWrapMode() != QPlainTextEdit::NoWrap;
    }
    ShootWhenAsked("ended");
  }
  // The close is tried on every tick after the end, until the window stops being the active modal
  // widget.
  switch (closeBy_) {
    case CloseBy::kOk:
      window->okButton()->click();
      break;
    case CloseBy::kCloseBox:
      window->close();
      break;
    case CloseBy::kEscape:
      QTest::keyClick(window, Qt::Key_Escape);
      break;
  }
}

FileGate::FileGate() {
  // The hook polls every 2 ms while released_ < number; for example, after Release(2), files 1 and
  // 2 pass but file 3 waits. holding_ names the waiting file, and is 0 again once the file passes
  // or 20 s run out.
  gBeforeConvertingFile = [this](int32_t number) {
    holding_ = number;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (released_ < number && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    holding_ = 0;
  };
}

FileGate::~FileGate() {
  // Raising released_ to the top lets any waiting hook leave its loop before the hook is removed.
  released_ = INT32_MAX;
  gBeforeConvertingFile = nullptr;
}

void ConversionTest::SetUp() {
  FileListTest::SetUp();
  window_->SetHelperProgram(RK_BINARY_PATH);
  // One helper, whose files are begun, published and put in place one after another: what most
  // of these tests look at. Batches over several helpers have tests of their own.
  gSettings.advanced.conversionJobs = 1;
  ChooseFormat("png");
}

void ConversionTest::TearDown() {
  // These globals outlive a test, so they are cleared before the base TearDown.
  gBeforeConvertingFile = nullptr;
  gWhileProgressLocked = nullptr;
  gInputBaseFolder.clear();
  FileListTest::TearDown();
}

std::string ConversionTest::QueueTga(const std::string& relative, unsigned width, unsigned height) {
  const std::string path = temp_ / relative;
  fs::create_directories(fs::path(path).parent_path());
  FIBITMAP* image = MakePatternImage(width, height, 24);
  SaveTarga(image, path);
  // SaveTarga only writes the image, so the bitmap is freed here.
  FreeImage_Unload(image);
  EXPECT_TRUE(AddInputFile(path)) << path;
  return path;
}

std::vector<std::string> ConversionTest::QueueMany(const std::string& folder, int count,
                                                   const std::string& prefix) {
  fs::create_directories(temp_ / folder);
  // Uncompressed true colour, 4 x 3, 24 bits.
  const std::string bytes = UncompressedTarga(4, 3, std::string(4 * 3 * 3, '\x7f'));
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    char name[32];
    // %03d gives 000, 001, ... so names sort in the order they were queued.
    std::snprintf(name, sizeof name, "%03d.tga", i);
    const std::string path = (temp_ / folder) + "/" + prefix + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    EXPECT_TRUE(AddInputFile(path));
    paths.push_back(path);
  }
  return paths;
}

std::string ConversionTest::UseOutputFolder(const std::string& relative) {
  const std::string folder = temp_.folder() + relative + "/";
  fs::create_directories(folder);
  // The folder goes into the history and the job first, so that the refreshed box has it to show.
  PushOutputFolder(folder);
  gJob.outputFolder = folder;
  RefreshOutputFolderBox(*window_->outputFolderBox());
  EXPECT_EQ(window_->outputFolderBox()->currentText().toStdString(), folder);
  return folder;
}

void ConversionTest::ChooseFormat(const std::string& extension) {
  QComboBox& box = *window_->formatBox();
  const std::vector<std::string>& formats = OutputFormats();
  for (int i = 0; i < box.count(); ++i) {
    // Each row's data is an index into OutputFormats(), so the rows are matched by index, not by
    // their text.
    if (formats[static_cast<size_t>(box.itemData(i).toInt())] == extension) {
      box.setCurrentIndex(i);
      return;
    }
  }
  ADD_FAILURE() << "no format " << extension;
}

void ConversionTest::Convert() { window_->RunCommand(kCommandConvert); }

std::string ConversionTest::SettingsText() {
  std::string text;
  for (const SettingKey& key : SettingKeys()) {
    if (std::string_view(key.group) == "File") continue;  // the output-folder history
    text.append(key.group).append("/").append(key.key).append("=");
    // One line per key, as group/key=value.
    text.append(SettingValueText(gSettings, key)).append("\n");
  }
  return text;
}

}  // namespace rk::test
