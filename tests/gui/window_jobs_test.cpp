#include <gtest/gtest.h>
#include <unistd.h>

#include <QMessageBox>
#include <QProgressBar>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/machine_memory.h"
#include "batch/conversion_helper.h"
#include "batch/conversion_worker.h"
#include "batch/input_collection.h"
#include "settings/app_settings.h"
#include "tests/gui/conversion_support.h"
#include "ui/command_tables.h"

namespace rk::test {
namespace {

namespace fs = std::filesystem;

// The helper processes of this process running now.
int RunningHelpers() {
  const std::string self = std::to_string(::getpid());
  int count = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    std::string parent;
    fields >> state >> parent;
    if (parent != self) continue;
    std::ifstream command(entry.path() / "cmdline");
    const std::string words((std::istreambuf_iterator<char>(command)),
                            std::istreambuf_iterator<char>());
    if (words.find(kHelperModeArgument) != std::string::npos) ++count;
  }
  return count;
}

// What one Convert command left: the files written (name to bytes, the output record left out),
// the ended window and the most helpers seen running while files were published.
struct BatchResult {
  std::map<std::string, std::string> files;
  EndedWindow ended;
  QString status;
  int helpers = 0;
};

class WindowJobsTest : public ConversionTest {
 protected:
  // Runs Convert with `jobs` helpers into the new output folder `out`.
  BatchResult ConvertWith(int32_t jobs, const std::string& out,
                          std::function<void(ConversionProgressDialog&)> during = nullptr) {
    const std::string folder = UseOutputFolder(out);
    gSettings.advanced.conversionJobs = jobs;
    BatchResult result;
    gWhileProgressLocked = [&result] {
      result.helpers = std::max(result.helpers, RunningHelpers());
    };
    ConversionWatch watch(std::move(during));
    Convert();
    gWhileProgressLocked = nullptr;
    result.ended = watch.ended();
    result.status = Status();
    for (const std::string& name : OutputFilesBelow(folder)) {
      result.files[name] = ReadFile(folder + name);
    }
    return result;
  }

  // Ten pictures of different sizes, so that a file put in place under another's name shows,
  // with a file the front check refuses in fifth place.
  void QueueMixedList() {
    for (unsigned i = 0; i < 10; ++i) {
      if (i == 4) {
        WriteFile(temp_ / "in/bad.tga", std::string(64, '\xee'));
        EXPECT_TRUE(AddInputFile(temp_ / "in/bad.tga"));
      }
      QueueTga("in/" + std::to_string(i) + ".tga", 40 + 7 * i, 30 + 5 * i);
    }
  }
};

TEST_F(WindowJobsTest, TwoHelpersWriteTheSameFilesAsOneUnderTheSameCounterNames) {
  gSettings.advanced.filenameMask = "%n%-%filename%.%ext%";
  std::vector<BatchResult> results;
  for (const int32_t jobs : {1, 2}) {
    window_->RunCommand(kCommandNew);  // the counter starts again
    QueueMixedList();
    results.push_back(ConvertWith(jobs, "out" + std::to_string(jobs)));
  }
  const BatchResult& one = results[0];
  const BatchResult& two = results[1];
  EXPECT_EQ(one.helpers, 1);
  EXPECT_EQ(two.helpers, 2);

  // The failed file takes no number: the files after it are numbered on from the one before.
  ASSERT_EQ(one.files.size(), 10u);
  EXPECT_EQ(one.files.begin()->first, "00001-0.png");
  EXPECT_EQ(one.files.rbegin()->first, "00010-9.png");
  EXPECT_EQ(one.files.count("00005-4.png"), 1u);
  EXPECT_TRUE(one.files == two.files) << "the files differ";
  for (const BatchResult* result : {&one, &two}) {
    EXPECT_EQ(result->ended.name, "Files converted: 10 of 11");
    EXPECT_EQ(result->ended.title, "Conversion complete (11/11)");
    EXPECT_EQ(result->status, "Converted 10 of 11 \u2014 1 failed, 0 skipped");
  }
  EXPECT_EQ(one.ended.failures.toStdString().rfind((temp_ / "in/bad.tga") + ": ", 0), 0u);
  EXPECT_EQ(one.ended.failures, two.ended.failures);
  EXPECT_EQ(one.ended.bar, two.ended.bar);
}

struct PoolCase {
  const char* name;
  int32_t jobs;
  const char* watermarkText;  // nullptr: no watermark
  int helpers;
};

class WindowPoolSize : public WindowJobsTest, public testing::WithParamInterface<PoolCase> {};

TEST_P(WindowPoolSize, TheBatchRunsOnTheHelpersTheSettingAsksFor) {
  const PoolCase& c = GetParam();
  if (c.watermarkText != nullptr) {
    gSettings.watermark.doWatermark = 1;
    gSettings.watermark.text = c.watermarkText;
    gSettings.watermark.font = "DejaVu Sans";
  }
  for (int i = 0; i < 12; ++i) QueueTga("in/" + std::to_string(i) + ".tga", 160, 90);
  // A small limit per file, so that every helper asked for fits into the test machine's memory.
  ::setenv("RASTERKIT_MEMORY_LIMIT_MB", "256", 1);
  QString statusWhileConverting;
  const BatchResult result = ConvertWith(
      c.jobs, "out", [&](ConversionProgressDialog&) { statusWhileConverting = Status(); });
  ::unsetenv("RASTERKIT_MEMORY_LIMIT_MB");
  EXPECT_EQ(result.ended.name, "Files converted: 12 of 12") << result.ended.failures.toStdString();
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(result.helpers, c.helpers < 0 ? cores : c.helpers);
  // One helper where more were asked for is said, with the reason.
  const bool narrowed = c.helpers == 1 && c.jobs != 1;
  EXPECT_EQ(statusWhileConverting.contains("on one helper (the watermark text uses %n%"), narrowed)
      << statusWhileConverting.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Window, WindowPoolSize,
    testing::Values(PoolCase{"one", 1, nullptr, 1}, PoolCase{"three", 3, nullptr, 3},
                    PoolCase{"one_per_core", 0, nullptr, -1},
                    PoolCase{"below_the_range_reads_as_one_per_core", -3, nullptr, -1},
                    PoolCase{"plain_watermark", 2, "x", 2},
                    // The watermark's pixels depend on the files before: one helper.
                    PoolCase{"watermark_counting_files", 2, "file %n%", 1}),
    [](const auto& p) { return std::string(p.param.name); });

// Fewer helpers than asked because their per-file limits would not fit the memory: the status
// bar says how many of how many, and why. The limit here lets two fit into this machine's memory.
TEST_F(WindowJobsTest, HelpersBeyondTheMemoryAreLeftOutAndTheStatusBarSaysWhy) {
  const uint64_t megabytes = (UsableMemory() >> 20) * 2 / 5;
  ASSERT_GT(megabytes, 64u);
  ::setenv("RASTERKIT_MEMORY_LIMIT_MB", std::to_string(megabytes).c_str(), 1);
  for (int i = 0; i < 6; ++i) QueueTga("in/" + std::to_string(i) + ".tga", 160, 90);
  QString statusWhileConverting;
  const BatchResult result =
      ConvertWith(3, "out", [&](ConversionProgressDialog&) { statusWhileConverting = Status(); });
  ::unsetenv("RASTERKIT_MEMORY_LIMIT_MB");
  EXPECT_EQ(result.ended.name, "Files converted: 6 of 6") << result.ended.failures.toStdString();
  EXPECT_LE(result.helpers, 2);
  // Short enough for the smallest window's status bar.
  EXPECT_EQ(statusWhileConverting, "Converting on 2 of 3 helpers (memory limit)...");
}

TEST_F(WindowJobsTest, YesToTheBreakQuestionStopsThePoolAfterTheFilesInFlight) {
  QueueMany("in", 12);
  // Files 1 and 2 go through; the helpers' threads are held at the next files they take (3 and
  // 4) until the question has been answered.
  FileGate gate;
  gate.Release(2);
  BoxAnswerer answer(QMessageBox::Yes);
  bool asked = false;
  const BatchResult result = ConvertWith(2, "out", [&](ConversionProgressDialog& window) {
    if (asked || gate.holding() < 3 || window.bar()->value() != 2) return;
    asked = true;
    window.close();
    EXPECT_TRUE(window.isVisible());  // the question never closes the window early
    gate.Release(12);
  });
  ASSERT_TRUE(asked);
  EXPECT_EQ(answer.texts(), QStringList{"Do you want to break the conversion?"});
  EXPECT_EQ(result.helpers, 2);
  EXPECT_EQ(result.ended.name, "Conversion stopped");
  EXPECT_EQ(result.status, "Conversion stopped");
  // The files in flight when the question came are finished and put in place; no other file is
  // begun. Those put in place are the first ones of the queue, whole, with nothing half-written
  // or reserved left behind.
  const int placed = static_cast<int>(LastOutcomes().size());
  EXPECT_GE(placed, 3);
  EXPECT_LE(placed, 4);
  EXPECT_EQ(result.ended.title, QString("Conversion stopped (%1/12)").arg(placed));
  std::vector<std::string> want;
  for (int i = 0; i < placed; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.png", i);
    want.push_back(name);
  }
  std::vector<std::string> entries = EntryNames(temp_ / "out");
  entries.erase(std::remove(entries.begin(), entries.end(), ".rasterkit-outputs"), entries.end());
  EXPECT_EQ(entries, want);
  for (const FileOutcome& outcome : LastOutcomes()) EXPECT_TRUE(outcome.converted);
}

}  // namespace
}  // namespace rk::test
