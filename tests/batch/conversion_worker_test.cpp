/*
 * Tests ConversionWorker, which walks the global queue on the calling thread and converts each
 * file into the batch started in SetUp. It publishes progress under a lock and records one outcome
 * per file. The hooks gWhileProgressLocked and gBeforeConvertingFile run test code inside the
 * worker's locked section or before a file starts, to watch publications, queue freezing, pausing,
 * stopping and polling. TearDown clears both hooks and unpauses, so one test cannot stall the
 * next. The last test drives the same work through BatchRun, which converts on its own thread.
 */
#include "batch/conversion_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch_run.h"
#include "batch/file_queue.h"
#include "batch/input_collection.h"
#include "batch/progress_state.h"
#include "engine/conversion_job.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

namespace fs = std::filesystem;

void WriteTarga(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  FIBITMAP* image = test::MakePatternImage(8, 6, 24);
  test::SaveTarga(image, path);
  FreeImage_Unload(image);
}

// A true-colour header for a 64 x 64 image followed by far too few pixel bytes.
void WriteCorruptTarga(const std::string& path) {
  const char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 24, 0};
  // The header is followed by five bytes, far fewer than the pixels it announces, so decoding must
  // fail.
  test::WriteFile(path, std::string(header, sizeof header) + "short");
}

// What the hook saw of gProgress at one publication.
struct Published {
  int32_t number;
  std::string text;
  int64_t lastDuration;
};

class ConversionWorkerTest : public testing::Test {
 protected:
  void SetUp() override {
    InitialiseImageLibraries();
    SetDefaultSettings(gSettings, true);
    ResetProjectState();
    gInputGiven = true;
    // Each test converts into output_ as PNG. The folder is created before the batch starts, and
    // progress starts from zero.
    fs::create_directories(output_.path());
    StartBatch(gJob, "png", output_.folder());
    ResetProgress();
  }
  void TearDown() override {
    // Hooks are cleared and pausing released even when a test fails, so the next test is not left
    // hooked or paused.
    gWhileProgressLocked = nullptr;
    gBeforeConvertingFile = nullptr;
    SetPaused(false);
    ResetProjectState();
  }

  // Queues `count` good Targa files named f01.tga, f02.tga, ...
  std::vector<std::string> QueueGoodFiles(int count) {
    std::vector<std::string> paths;
    for (int i = 1; i <= count; ++i) {
      // Zero-padding below 10 gives f01 to f10, and the stop test relies on the fourth file being
      // f04.
      std::string name = i < 10 ? "f0" : "f";
      name += std::to_string(i);
      paths.push_back(input_ / (name + ".tga"));
      WriteTarga(paths.back());
      EXPECT_TRUE(AddInputFile(paths.back()));
    }
    return paths;
  }

  test::TempFolder input_;
  test::TempFolder output_;
};

TEST_F(ConversionWorkerTest, AFailedFileCountsAsTakenAndLeavesTheCountersAlone) {
  const std::string a = input_ / "a.tga";
  const std::string b = input_ / "b.tga";
  const std::string c = input_ / "c.tga";
  WriteTarga(a);
  WriteCorruptTarga(b);
  WriteTarga(c);
  for (const auto& path : {a, b, c}) ASSERT_TRUE(AddInputFile(path));

  std::vector<Published> published;
  // The hook runs with the progress mutex held, once per file, so it sees each publication exactly
  // as written.
  gWhileProgressLocked = [&] {
    published.push_back({gProgress.currentNumber, gProgress.currentText, gProgress.lastDuration});
  };
  std::vector<std::string> lines;
  ConversionWorker([&](const std::string& line) { lines.push_back(line); });

  ASSERT_EQ(published.size(), 3u);
  EXPECT_EQ(published[0].number, 1);
  EXPECT_EQ(published[1].number, 2);
  EXPECT_EQ(published[2].number, 3);
  EXPECT_EQ(published[1].text, b);
  // lastDuration is the time of the file before. There is none before the first file, so it is 0.
  EXPECT_EQ(published[0].lastDuration, 0);
  EXPECT_GE(published[1].lastDuration, 1);  // a quick success is never taken for a failure
  EXPECT_EQ(published[2].lastDuration, 0);  // after the failed file
  // Only two files converted, yet the counter went up for all three: a failed file still counts as
  // taken.
  EXPECT_EQ(ResultCount(), 2);
  EXPECT_EQ(gJob.counter, 3);
  // The run's random number lies in 1 to 99999.
  EXPECT_GE(gJob.randomNumber, 1);
  EXPECT_LE(gJob.randomNumber, 99999);

  EXPECT_TRUE(fs::exists(output_ / "a.png"));
  EXPECT_FALSE(fs::exists(output_ / "b.png"));
  EXPECT_TRUE(fs::exists(output_ / "c.png"));

  const auto& outcomes = LastOutcomes();
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_TRUE(outcomes[0].converted);
  EXPECT_EQ(outcomes[0].outputPath, output_ / "a.png");
  EXPECT_FALSE(outcomes[1].converted);
  EXPECT_FALSE(outcomes[1].reason.empty());
  EXPECT_TRUE(outcomes[2].converted);

  // Each file gets the same format line here. A failure adds the error line and the reason stored
  // in its outcome.
  const std::vector<std::string> want = {
      "Processing: " + a,
      "File Format: [ERROR] UNRECOGNIZED",
      "[OK] Saving As: " + (output_ / "a.png"),
      "Processing: " + b,
      "File Format: [ERROR] UNRECOGNIZED",
      "[ERROR] Unable to convert the file!",
      "Reason: " + outcomes[1].reason,
      "Processing: " + c,
      "File Format: [ERROR] UNRECOGNIZED",
      "[OK] Saving As: " + (output_ / "c.png"),
  };
  EXPECT_EQ(lines, want);
}

TEST_F(ConversionWorkerTest, AnEmptyQueueEndsAtOnceWithNothingConverted) {
  int publications = 0;
  gWhileProgressLocked = [&] { ++publications; };
  // A stale result count must be cleared even when no file runs.
  gProgress.resultCount = 7;  // left over from an earlier run
  ConversionWorker();
  EXPECT_EQ(publications, 0);
  EXPECT_EQ(ResultCount(), 0);
  EXPECT_TRUE(LastOutcomes().empty());
}

// While the worker walks the queue no other thread may move its entries: every change is
// refused until the run ends, and then allowed again.
TEST_F(ConversionWorkerTest, TheQueueRefusesChangesWhileTheWorkerWalksIt) {
  const auto paths = QueueGoodFiles(3);
  const std::string late = input_ / "late.tga";
  WriteTarga(late);
  int refused = 0;
  gWhileProgressLocked = [&] {
    // The other thread is joined inside the hook, so all three calls are tried while the worker
    // holds the lock. That happens once per file: 3 files × 3 calls = 9 refusals.
    std::thread other([&] {
      refused += gFileQueue.Add(late, "") ? 0 : 1;
      refused += gFileQueue.Remove(paths[2]) ? 0 : 1;
      refused += gFileQueue.Clear() ? 0 : 1;
    });
    other.join();
  };
  ConversionWorker();
  EXPECT_EQ(refused, 9);
  EXPECT_EQ(ResultCount(), 3);
  ASSERT_EQ(LastOutcomes().size(), 3u);
  // The third outcome is still paths[2], so the refused Remove had no effect.
  EXPECT_EQ(LastOutcomes()[2].inputPath, paths[2]);
  EXPECT_FALSE(gFileQueue.Frozen());
  EXPECT_TRUE(gFileQueue.Add(late, ""));
  EXPECT_TRUE(gFileQueue.Remove(paths[0]));
  // Three queued files plus late, minus paths[0], leaves 3. The queue accepts changes again once
  // the run ends.
  EXPECT_EQ(gFileQueue.Size(), 3u);
}

TEST_F(ConversionWorkerTest, AStopDuringTheFourthFileFinishesItAndStartsNoFifth) {
  const auto paths = QueueGoodFiles(10);
  int started = 0;
  std::thread worker([&] {
    ConversionWorker([&](const std::string& line) {
      // The stop is requested when the fourth file starts. That file still finishes, giving 4
      // results and f04.png, and no f05.png.
      if (line.rfind("Processing: ", 0) == 0 && ++started == 4) RequestStop();
    });
  });
  worker.join();
  EXPECT_EQ(started, 4);
  EXPECT_EQ(ResultCount(), 4);
  EXPECT_EQ(PollProgress().currentNumber, 4);
  EXPECT_TRUE(fs::exists(output_ / "f04.png"));
  EXPECT_FALSE(fs::exists(output_ / "f05.png"));
}

TEST_F(ConversionWorkerTest, PausingInsideTheLockedSectionNeverBlocksTheWatcher) {
  QueueGoodFiles(3);
  std::atomic<bool> pausedInside{false};
  gWhileProgressLocked = [&] {
    // Setting paused while the worker holds the lock shows whether the worker lets go of the lock
    // before it waits out the pause.
    if (gProgress.currentNumber == 2) {
      gProgress.paused = true;  // the worker holds the progress mutex right now
      pausedInside = true;
    }
  };
  std::thread worker([] { ConversionWorker(); });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pausedInside && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(pausedInside);

  // A worker that waited while still holding the lock would keep this poll from returning.
  auto poll = std::async(std::launch::async, PollProgress);
  const bool polled = poll.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  SetPaused(false);  // release the worker either way, so a failure cannot hang the run
  worker.join();
  ASSERT_TRUE(polled) << "the watcher could not poll while the worker was paused";
  // The poll sees file 2, where the worker paused.
  EXPECT_EQ(poll.get().currentNumber, 2);
  EXPECT_EQ(ResultCount(), 3);
}

TEST_F(ConversionWorkerTest, KeepSubfoldersCreatesTheInputSubfolderUnderTheOutput) {
  gSettings.advanced.keepSubfolders = 1;
  gInputBaseFolder = input_.folder();
  const std::string deep = input_ / "2020/summer/x.tga";
  WriteTarga(deep);
  ASSERT_TRUE(AddInputFile(deep));
  ConversionWorker();
  EXPECT_EQ(ResultCount(), 1);
  EXPECT_TRUE(fs::exists(output_ / "2020/summer/x.png"));
}

TEST_F(ConversionWorkerTest, TheMaskCounterRestartsAfterAProjectReset) {
  // %n% is the batch counter, written here with five digits.
  gSettings.advanced.filenameMask = "%n%.%ext%";
  QueueGoodFiles(2);
  ConversionWorker();
  EXPECT_TRUE(fs::exists(output_ / "00001.png"));
  EXPECT_TRUE(fs::exists(output_ / "00002.png"));

  // After a reset and a new batch the next file is numbered 1 again. 00003 would mean the counter
  // carried over.
  ResetProjectState();
  gInputGiven = true;
  test::TempFolder second;
  StartBatch(gJob, "png", second.folder());
  ResetProgress();
  const std::string again = input_ / "again.tga";
  WriteTarga(again);
  ASSERT_TRUE(AddInputFile(again));
  ConversionWorker();
  EXPECT_TRUE(fs::exists(second / "00001.png"));
  EXPECT_FALSE(fs::exists(second / "00003.png"));
}

TEST_F(ConversionWorkerTest, ATryingPollNeverWaitsForTheWorkersLock) {
  QueueGoodFiles(2);
  std::atomic<bool> inside{false};
  std::atomic<bool> leave{false};
  // The hook keeps the worker inside its locked section at file 2 until leave is set. The wait is
  // bounded by 10 seconds so a failure cannot hang the test.
  gWhileProgressLocked = [&] {
    if (gProgress.currentNumber != 2) return;
    inside = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!leave && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::thread worker([] { ConversionWorker(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!inside && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ProgressSnapshot snapshot{-1, "untouched", -1};
  // A try that finds the lock taken must return false and leave the snapshot untouched.
  const bool busy = !TryPollProgress(snapshot);
  leave = true;
  worker.join();
  EXPECT_TRUE(busy);
  EXPECT_EQ(snapshot.currentNumber, -1);
  EXPECT_EQ(snapshot.currentText, "untouched");
  // After the worker ends, the try succeeds with the last published number.
  ASSERT_TRUE(TryPollProgress(snapshot));
  EXPECT_EQ(snapshot.currentNumber, 2);
}

TEST_F(ConversionWorkerTest, ABatchConvertsWithoutWaitingAndStopsWhenDestroyedEarly) {
  QueueGoodFiles(3);
  {
    BatchRun batch("png", output_.folder(), "");
    // StartConverting returns at once. The test polls ConvertingEnded, and FinishConverting then
    // gives the result count.
    batch.StartConverting();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!batch.ConvertingEnded() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(batch.ConvertingEnded());
    EXPECT_EQ(batch.FinishConverting(), 3);
  }
  // Torn down while the second file waits to start: that file ends the batch.
  std::atomic<bool> holding{false};
  std::atomic<bool> leave{false};
  // File 2 is held before it starts, so the batch is destroyed while the worker waits there.
  gBeforeConvertingFile = [&](int32_t number) {
    if (number != 2) return;
    holding = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!leave && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::thread releaser;
  {
    BatchRun batch("png", output_.folder(), "");
    batch.StartConverting();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!holding && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(holding);
    // The hold is released from another thread 50 ms later, so the batch leaves scope while file 2
    // is still held.
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      leave = true;
    });
  }
  releaser.join();
  // After destruction no run is active and only files 1 and 2 have outcomes: the held file ends
  // the batch and no third file starts.
  EXPECT_FALSE(gProgress.running);
  EXPECT_EQ(LastOutcomes().size(), 2u);
  EXPECT_EQ(ResultCount(), 2);
}

}  // namespace
}  // namespace rk
