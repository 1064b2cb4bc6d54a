#pragma once

#include <QRect>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/gui/file_list_support.h"
#include "ui/conversion_progress_window.h"

namespace rk::test {

// What a conversion's progress window showed when its batch had ended.
struct EndedWindow {
  bool seen = false;
  QString title;
  QString name;
  QString time;
  bool timeVisible = false;
  QString skipped;  // the skipped-files line; empty when it has none
  QRect barPlace;
  int bar = 0;
  int barMaximum = 0;
  bool okEnabled = false;
  QString failures;           // the failure list's text; empty when it has none
  bool failuresWrap = false;  // long lines of the failure list wrap
};

// With RK_SHOT_DIR set (a run under a real display), saves the screen as
// <folder>/<test>-<moment>.png, so that the windows can be looked at; otherwise does nothing.
void ShootWhenAsked(const char* moment);

// How a test closes the ended progress window.
enum class CloseBy { kOk, kCloseBox, kEscape };

// Watches the progress window of a conversion from the event loop: runs `during` on every tick
// while the batch runs, keeps the titles shown, records the ended window and closes it (with its
// OK unless told otherwise).
class ConversionWatch {
 public:
  explicit ConversionWatch(std::function<void(ConversionProgressDialog&)> during = nullptr);

  const EndedWindow& ended() const { return ended_; }
  const QStringList& titles() const { return titles_; }
  // The running window is shot (see ShootWhenAsked) once it shows file `number`; 2 unless set.
  void ShootRunningAt(int number) { shootAt_ = number; }
  void CloseWith(CloseBy way) { closeBy_ = way; }
  // True when the OK button was ever enabled while the batch ran.
  bool okEnabledEarly() const { return okEnabledEarly_; }

 private:
  void Tick();

  std::function<void(ConversionProgressDialog&)> during_;
  QTimer timer_;
  EndedWindow ended_;
  QStringList titles_;
  bool okEnabledEarly_ = false;
  bool shotRunning_ = false;
  int shootAt_ = 2;
  CloseBy closeBy_ = CloseBy::kOk;
  bool busy_ = false;
};

// Holds each file in work, before its clock starts, until the test lets it go on; so a test can
// look at the window while file n is the current one. Bounded: a file is held at most 20 s.
class FileGate {
 public:
  FileGate();
  ~FileGate();
  FileGate(const FileGate&) = delete;
  FileGate& operator=(const FileGate&) = delete;

  // The number of the file the worker waits at; 0 while none waits.
  int32_t holding() const { return holding_; }
  // Lets the files up to `number` go on.
  void Release(int32_t number) { released_ = number; }

 private:
  std::atomic<int32_t> holding_{0};
  std::atomic<int32_t> released_{0};
};

// A main window over a temporary folder that converts with the real program as its helper.
class ConversionTest : public FileListTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a real Targa file of `width` x `height` at 24 bits and queues it.
  std::string QueueTga(const std::string& relative, unsigned width, unsigned height);
  // Writes `count` 4 x 3 Targa files named <prefix>000.tga... into `folder` (relative) and
  // queues them.
  std::vector<std::string> QueueMany(const std::string& folder, int count,
                                     const std::string& prefix = "");
  // Makes `relative` (created) the output folder shown in the box; returns it with the separator.
  std::string UseOutputFolder(const std::string& relative);
  void ChooseFormat(const std::string& extension);
  // Runs the Convert command; returns when its window has closed.
  void Convert();
  // Every setting but the output-folder history, as text.
  static std::string SettingsText();
};

}  // namespace rk::test
