/*
 * Drives the main window's convert command end to end: each test queues small TGA files, picks an
 * output folder, calls Convert and then checks the message boxes, the status bar, the ended
 * progress window, the rows and the files written. BoxAnswerer answers and records every message
 * box, ConversionWatch calls its callback on the progress window while the batch runs and records
 * how the window ended, and FileGate holds the worker before a file so a test can act at a known
 * point. Hooks such as gBeforeConvertingFile and gWhileProgressLocked run inside the worker. The
 * globals gSettings, gJob, gFileQueue and gProgress are shared by the tests and the window.
 * Answerers, watches and gates are set up before Convert, which returns only once the progress
 * window has closed.
 */
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>

#include "batch/conversion_worker.h"
#include "batch/file_queue.h"
#include "batch/input_collection.h"
#include "batch/progress_state.h"
#include "engine/conversion_job.h"
#include "engine/stages/watermark_font.h"
#include "settings/app_settings.h"
#include "tests/gui/conversion_support.h"
#include "tests/gui/timer_lateness.h"
#include "ui/command_tables.h"
#include "ui/duration_text.h"
#include "ui/end_signals.h"
#include "ui/file_list.h"
#include "ui/file_list_model.h"
#include "ui/message_boxes.h"
#include "ui/output_history.h"

namespace rk::test {
namespace {

namespace fs = std::filesystem;

// Text used both as the status bar's result and as the ended window's name line when a batch is
// refused or stopped.
const QString kStopped = "Conversion stopped";

// The window's model of rows, for the marks of failed files.
const FileListModel& Model(MainWindow& window) {
  // The cast assumes the list's model is a FileListModel; the reference lives only as long as the
  // window's list.
  return *static_cast<const FileListModel*>(window.fileList()->model());
}

TEST_F(ConversionTest, RefusalsComeInTheirOrderAndChangeNothing) {
  // Every fault at once; each step mends the fault whose message came, uncovering the next.
  const std::string out = UseOutputFolder("out");
  // Resize on with both sides zero, so the width and height refusals are waiting behind the
  // earlier faults.
  gSettings.transform.doImageResize = 1;
  gSettings.transform.imageWidth = 0;
  gSettings.transform.imageHeight = 0;
  // Index -1 leaves the output folder box empty, which gives the empty-field refusal.
  window_->outputFolderBox()->setCurrentIndex(-1);
  // One refusal: the exact message expected, and the action that clears that fault so the next one
  // shows.
  struct Step {
    QString message;
    std::function<void()> mend;
  };
  // This folder exists only while it enters the history and the box; it is removed at once, so the
  // next Convert finds a chosen folder that does not exist.
  const std::string missing = temp_.folder() + "gone/";
  const Step steps[] = {
      {"No input file(s) found. Please, add valid file(s) and try again!",
       [&] {
         QueueTga("in/a.tga", 8, 8);
         // The first file chose an output folder; the box is to stay empty.
         window_->outputFolderBox()->setCurrentIndex(-1);
       }},
      {"The output folder's field is empty. Please, select existed output folder and try again!",
       [&] {
         fs::create_directories(missing);
         PushOutputFolder(missing);
         gJob.outputFolder = missing;
         RefreshOutputFolderBox(*window_->outputFolderBox());
         fs::remove(missing);
       }},
      {QString::fromStdString("The following output folder is invalid or doesn't exist:\n" +
                              missing + "\n\nPlease, correct the output path and try again!"),
       [&] { UseOutputFolder("out"); }},
      {"Invalid resize width value!", [] { gSettings.transform.imageWidth = 50; }},
      {"Invalid resize height value!",
       [&] {
         gSettings.transform.imageHeight = 50;
         // An empty format box sets up the last refusal, "Invalid conversion type!".
         window_->formatBox()->setCurrentIndex(-1);
       }},
      {"Invalid conversion type!", [&] { ChooseFormat("png"); }},
  };
  // Rows, history and settings are taken before each Convert so that every refusal is shown to
  // change none of them and to write nothing.
  for (const Step& step : steps) {
    const std::vector<std::string> rows = Rows();
    const std::string history = gSettings.file.recentOutFolders;
    const std::string settings = SettingsText();
    BoxAnswerer ok(QMessageBox::Ok);
    Convert();
    // Exactly one box per attempt: the checks stop at the first fault they meet, in the order the
    // steps list them.
    ASSERT_EQ(ok.texts().size(), 1) << step.message.toStdString();
    // Line ends are made "\n" so the text compares the same on every platform.
    EXPECT_EQ(QString(ok.texts()[0]).replace("\r\n", "\n"), step.message);
    EXPECT_EQ(Status(), kStopped);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(QueuedPaths(), rows);
    EXPECT_EQ(gSettings.file.recentOutFolders, history);
    EXPECT_EQ(SettingsText(), settings);
    EXPECT_TRUE(EntryNames(out).empty());
    step.mend();
  }
  // All mended: it converts.
  ConversionWatch watch;
  Convert();
  EXPECT_EQ(Status(), "Converted 1 of 1 \u2014 0 failed, 0 skipped");
  // Besides the converted file, the output folder holds the entry ".rasterkit-outputs".
  EXPECT_EQ(EntryNames(out), (std::vector<std::string>{".rasterkit-outputs", "a.png"}));
}

TEST_F(ConversionTest, F5TheButtonTheToolbarAndTheMenuAllConvert) {
  // Finds the first action carrying kCommandConvert that is not itself a submenu; nullptr when
  // there is none.
  auto commandAction = [](const QList<QAction*>& actions) -> QAction* {
    for (QAction* action : actions) {
      if (action->data().toInt() == kCommandConvert && !action->menu()) return action;
    }
    return nullptr;
  };
  QAction* tool = commandAction(window_->mainToolBar()->actions());
  QAction* item = nullptr;
  // Looks through the top-level menus and keeps the first convert item found.
  for (QAction* menu : window_->menuBar()->actions()) {
    if (menu->menu() != nullptr && item == nullptr) item = commandAction(menu->menu()->actions());
  }
  ASSERT_NE(tool, nullptr);
  ASSERT_NE(item, nullptr);
  BoxAnswerer ok(QMessageBox::Ok);
  // With nothing queued, each of the four routes ends in the empty-input refusal, so four equal
  // texts prove that all four reach the same command.
  QTest::keyClick(window_.get(), Qt::Key_F5);
  window_->convertButton()->click();
  tool->trigger();
  item->trigger();
  const QString empty = "No input file(s) found. Please, add valid file(s) and try again!";
  EXPECT_EQ(ok.texts(), (QStringList{empty, empty, empty, empty}));
}

TEST_F(ConversionTest, WatermarkRefusalsNameWhatFailedAndStopTheConversion) {
  const std::string out = UseOutputFolder("out");
  QueueTga("in/a.tga", 8, 8);
  // A zero-byte file for the "empty image file" case.
  WriteFile(temp_ / "empty.png", "");
  struct Case {
    const char* name;
    std::function<void()> set;
    std::string want;
  };
  // The cases use mode 1 with a font and mode 2 with an image; each sets the fields its mode
  // reads, since the settings carry over from case to case.
  const Case cases[] = {
      {"font that cannot be loaded",
       [] {
         gSettings.watermark.doWatermark = 1;
         gSettings.watermark.font = "NoSuchFontAnywhere";
       },
       "Unable to load selected font for a watermark: NoSuchFontAnywhere"},
      {"no image named",
       [] {
         gSettings.watermark.doWatermark = 2;
         gSettings.watermark.image.clear();
       },
       "Selected watermark image is invalid/empty!"},
      {"missing image",
       [this] {
         gSettings.watermark.doWatermark = 2;
         gSettings.watermark.image = temp_ / "missing.png";
       },
       "Unable to load selected file as a watermark image: " + (temp_ / "missing.png")},
      {"empty image file",
       [this] {
         gSettings.watermark.doWatermark = 2;
         gSettings.watermark.image = temp_ / "empty.png";
       },
       "Unable to load selected file as a watermark image: " + (temp_ / "empty.png")},
      {"image is a folder",
       [this] {
         gSettings.watermark.doWatermark = 2;
         gSettings.watermark.image = temp_ / "in";
       },
       "Unable to load selected file as a watermark image: " + (temp_ / "in")},
  };
  for (const Case& c : cases) {
    c.set();
    BoxAnswerer ok(QMessageBox::Ok);
    Convert();
    EXPECT_EQ(ok.texts(), QStringList{QString::fromStdString(c.want)}) << c.name;
    EXPECT_EQ(Status(), kStopped) << c.name;
    // The refusal comes before anything is written.
    EXPECT_TRUE(EntryNames(out).empty()) << c.name;
  }
}

TEST_F(ConversionTest, AQueuedTreeConvertsAndTheWindowEndsComplete) {
  gInputBaseFolder = temp_.folder() + "tree/";
  struct Input {
    const char* relative;
    unsigned width;
    unsigned height;
  };
  const Input inputs[] = {{"tree/a.tga", 40, 30},
                          {"tree/b.tga", 1, 1},
                          {"tree/sub/c.tga", 17, 9},
                          {"tree/sub/deeper/d.tga", 5, 64},
                          {"tree/sub/deeper/e.tga", 300, 2}};
  // Sizes include 1x1 and extreme ratios; the outputs are compared with this array in the same
  // order.
  for (const Input& input : inputs) QueueTga(input.relative, input.width, input.height);
  const std::string out = UseOutputFolder("out");
  // Another folder heads the history first; the conversion's folder comes back to the head.
  PushOutputFolder(temp_.folder() + "elsewhere/");
  const std::vector<std::string> rows = Rows();
  const std::string settings = SettingsText();

  bool modal = false;
  QString statusWhileRunning;
  auto watch = std::make_unique<ConversionWatch>([&](ConversionProgressDialog& window) {
    // Only the first status seen during the run is kept.
    if (statusWhileRunning.isEmpty()) statusWhileRunning = Status();
    modal = modal ||
            (window.windowModality() == Qt::WindowModal && window.parentWidget() == window_.get() &&
             QApplication::activeModalWidget() == &window);
    // The command does not start a second batch while one runs.
    window_->RunCommand(kCommandConvert);
  });
  Convert();

  const EndedWindow ended = watch->ended();
  ASSERT_TRUE(ended.seen);
  EXPECT_TRUE(modal);
  EXPECT_EQ(statusWhileRunning, "Converting...");
  EXPECT_EQ(ended.name, "Files converted: 5 of 5");
  EXPECT_EQ(ended.title, "Conversion complete (5/5)");
  EXPECT_EQ(ended.time, "Time Remaining: 00:00:00");
  EXPECT_TRUE(ended.timeVisible);
  // The bar's maximum is one more than the file count: 5 files give 6, and a complete batch fills
  // it.
  EXPECT_EQ(ended.bar, 6);
  EXPECT_EQ(ended.barMaximum, 6);
  EXPECT_TRUE(ended.okEnabled);
  // OK was never enabled while files were still converting.
  EXPECT_FALSE(watch->okEnabledEarly());
  EXPECT_TRUE(ended.failures.isEmpty());
  EXPECT_EQ(Status(), "Converted 5 of 5 \u2014 0 failed, 0 skipped");
  // The history's head is the conversion's folder again, although "elsewhere" had been pushed
  // after it.
  EXPECT_EQ(OutputFolderHistory(10).front(), out);
  EXPECT_EQ(window_->outputFolderBox()->currentText().toStdString(), out);

  ASSERT_EQ(LastOutcomes().size(), 5u);
  // Outcomes follow queue order, so outcome i belongs to inputs[i].
  for (size_t i = 0; i < 5; ++i) {
    const FileOutcome& outcome = LastOutcomes()[i];
    EXPECT_TRUE(outcome.converted) << outcome.inputPath << ": " << outcome.reason;
    // rfind with position 0 is a prefix check: every output lies below the output folder.
    EXPECT_EQ(outcome.outputPath.rfind(out, 0), 0u) << outcome.outputPath;
    // Each output must load as a PNG with its input's width and height.
    FIBITMAP* image = FreeImage_Load(FIF_PNG, outcome.outputPath.c_str(), 0);
    ASSERT_NE(image, nullptr) << outcome.outputPath;
    EXPECT_EQ(FreeImage_GetWidth(image), inputs[i].width) << outcome.outputPath;
    EXPECT_EQ(FreeImage_GetHeight(image), inputs[i].height) << outcome.outputPath;
    FreeImage_Unload(image);
  }
  // The queue, the rows and the settings are as they were, so the list converts again at once.
  EXPECT_EQ(Rows(), rows);
  EXPECT_EQ(QueuedPaths(), rows);
  EXPECT_EQ(SettingsText(), settings);
  EXPECT_FALSE(gFileQueue.Frozen());
  // The first watch goes before the second run, so its callback, which runs the command again, no
  // longer fires.
  watch.reset();
  ConversionWatch again;
  Convert();
  EXPECT_EQ(again.ended().name, "Files converted: 5 of 5");
}

TEST_F(ConversionTest, TheEndedWindowClosesByOkCloseBoxOrEscapeAndTheFontIsReleased) {
  QueueTga("in/a.tga", 200, 120);
  QueueTga("in/b.tga", 160, 90);
  UseOutputFolder("out");
  gSettings.watermark.doWatermark = 1;
  gSettings.watermark.text = "x";
  gSettings.watermark.font = "DejaVu Sans";
  for (const CloseBy way : {CloseBy::kOk, CloseBy::kCloseBox, CloseBy::kEscape}) {
    bool fontHeld = false;
    // The font is sampled during the run; it must be loaded then and released once the window has
    // closed.
    ConversionWatch watch([&](ConversionProgressDialog&) { fontHeld = WatermarkFontLoaded(); });
    watch.CloseWith(way);
    Convert();  // returns only once the window has closed
    EXPECT_TRUE(watch.ended().seen);
    EXPECT_EQ(watch.ended().name, "Files converted: 2 of 2")
        << watch.ended().failures.toStdString();
    EXPECT_TRUE(fontHeld);
    EXPECT_FALSE(WatermarkFontLoaded());
    // No modal window is left behind by any of the three ways of closing.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST_F(ConversionTest, FailedFilesAreListedWithTheirReasonsAndMarkedOnTheirRows) {
  QueueMany("in", 5);
  // Sixty-four bytes that do not read as a TGA image; it is queued between the two sets of five,
  // at row 5.
  WriteFile(temp_ / "in/bad1.tga", std::string(64, '\xee'));
  ASSERT_TRUE(AddInputFile(temp_ / "in/bad1.tga"));
  QueueMany("in", 5, "x");
  WriteFile(temp_ / "in2/bad2.tga", std::string("\x00\x00\x02", 3) + std::string(9, '\0') +
                                        std::string("\xff\x7f\xff\x7f\x20\x00", 6));
  // Being added to the list does not keep it out; this file fails only during conversion, at row
  // 11.
  ASSERT_TRUE(AddInputFile(temp_ / "in2/bad2.tga"));
  const std::string out = UseOutputFolder("out");

  ConversionWatch watch;
  Convert();
  const EndedWindow& ended = watch.ended();
  ASSERT_TRUE(ended.seen);
  // The name counts converted files (10), the title counts files processed (12).
  EXPECT_EQ(ended.name, "Files converted: 10 of 12");
  EXPECT_EQ(ended.title, "Conversion complete (12/12)");
  EXPECT_EQ(Status(), "Converted 10 of 12 \u2014 2 failed, 0 skipped");
  EXPECT_EQ(test::OutputFilesBelow(out).size(), 10u);

  // Every failed file with its reason, in the window and on its row; the others unmarked.
  const QStringList lines = ended.failures.split('\n');
  // One line per failed file.
  ASSERT_EQ(lines.size(), 2) << ended.failures.toStdString();
  int failed = 0;
  // Rows and LastOutcomes share one order, which the loop checks row by row.
  for (int row = 0; row < static_cast<int>(Rows().size()); ++row) {
    const FileOutcome& outcome = LastOutcomes()[static_cast<size_t>(row)];
    ASSERT_EQ(outcome.inputPath, Rows()[static_cast<size_t>(row)]);
    // The mark and the reason are the status column's; the name's tooltip is the full path.
    const QModelIndex index = Model(*window_).index(row, kStatusColumn);
    const QString tip = index.data(Qt::ToolTipRole).toString();
    EXPECT_EQ(
        Model(*window_).index(row, kNameColumn).data(Qt::ToolTipRole).toString().toStdString(),
        outcome.inputPath);
    if (outcome.converted) {
      EXPECT_TRUE(Model(*window_).FailureOf(row).empty());
      // Converted rows carry a blank pixmap in the status column; failed ones carry an icon.
      EXPECT_EQ(index.data(Qt::DecorationRole).typeId(), QMetaType::QPixmap);  // blank
      EXPECT_EQ(index.data().toString(), "converted");
      continue;
    }
    ASSERT_FALSE(outcome.reason.empty());
    // Failure lines come in row order as "path: reason".
    EXPECT_EQ(lines[failed++].toStdString(), outcome.inputPath + ": " + outcome.reason);
    EXPECT_EQ(Model(*window_).FailureOf(row), outcome.reason);
    EXPECT_EQ(index.data(Qt::DecorationRole).typeId(), QMetaType::QIcon);
    EXPECT_EQ(index.data().toString(), "failed");
    EXPECT_EQ(tip.toStdString(), outcome.reason);
  }
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(LastOutcomes()[5].inputPath, temp_ / "in/bad1.tga");
  EXPECT_FALSE(LastOutcomes()[5].converted);
  EXPECT_FALSE(LastOutcomes()[11].converted);

  // Reasons wrap at the window's width rather than run out of sight.
  EXPECT_TRUE(ended.failuresWrap);

  // The result stays in the status bar, and a click on it shows the failures again.
  auto* statusText = window_->findChild<QLabel*>("statusText");
  ASSERT_NE(statusText, nullptr);
  EXPECT_TRUE(window_->files().FailuresShowable());
  EXPECT_FALSE(statusText->toolTip().isEmpty());
  // The click opens a modal window with its own event loop, so a single-shot timer set beforehand
  // reads its list and accepts it; when no failure window opens, the result stays empty.
  const auto clickStatus = [&] {
    QString shown;
    QTimer::singleShot(50, [&] {
      auto* list = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (list == nullptr || list->objectName() != "failureWindow") return;
      shown = list->findChild<QPlainTextEdit*>("failureList")->toPlainText();
      list->accept();
    });
    QTest::mouseClick(statusText, Qt::LeftButton);
    // The wait lets the timer fire even when the click opened nothing.
    QTest::qWait(100);
    return shown;
  };
  EXPECT_EQ(clickStatus(), ended.failures);
  EXPECT_EQ(Status(), "Converted 10 of 12 \u2014 2 failed, 0 skipped");

  ShootWhenAsked("list");
  // The marks stay until the list changes; then the files the front check refuses show that
  // again, the others are queued and carry no picture.
  QueueTga("in3/new.tga", 2, 2);
  WaitForFacts();
  // The result no longer speaks of this list: it goes, and so does the way to the failures.
  EXPECT_EQ(Status(), "Ready");
  EXPECT_FALSE(window_->files().FailuresShowable());
  EXPECT_TRUE(statusText->toolTip().isEmpty());
  EXPECT_TRUE(clickStatus().isEmpty());
  // After the list changed, no row keeps a failure reason from the last batch.
  for (int row = 0; row < static_cast<int>(Rows().size()); ++row) {
    EXPECT_TRUE(Model(*window_).FailureOf(row).empty()) << row;
    const QModelIndex status = Model(*window_).index(row, kStatusColumn);
    const bool bad = Rows()[static_cast<size_t>(row)].find("/bad") != std::string::npos;
    EXPECT_EQ(status.data().toString().startsWith("refused: "), bad) << row;
    EXPECT_EQ(status.data(Qt::DecorationRole).typeId() == QMetaType::QIcon, bad) << row;
  }
}

TEST_F(ConversionTest, FourFilesShowNoTimeLineAndTheBarMovesUp) {
  QueueMany("in", 4);
  UseOutputFolder("out");
  FileGate gate;
  bool looked = false;
  ConversionWatch watch([&](ConversionProgressDialog& window) {
    // As these tests use it, holding() is the number of the file the gate keeps back; this looks
    // once, while file 1 waits.
    if (looked || gate.holding() != 1) return;
    looked = true;
    EXPECT_FALSE(window.timeText()->isVisible());
    EXPECT_EQ(window.bar()->geometry(), QRect(10, 50, 280, 20));
    // Four files give a maximum of 5.
    EXPECT_EQ(window.bar()->maximum(), 5);
    EXPECT_EQ(window.size(), QSize(300, 130));
    EXPECT_EQ(window.okButton()->geometry(), QRect(110, 95, 80, 25));
    EXPECT_FALSE(window.okButton()->isEnabled());
    // Lets all four files through once the layout has been checked.
    gate.Release(4);
  });
  Convert();
  EXPECT_TRUE(looked);
  EXPECT_FALSE(watch.ended().timeVisible);
  EXPECT_EQ(watch.ended().name, "Files converted: 4 of 4");
}

// Seconds of a "Time Remaining: hh:mm:ss (r files/s)" text; -1 when it shows no time.
int ShownSeconds(const QString& text) {
  // Matches hh:mm:ss and a rate with at most one decimal; "Unknown" and any other text give -1.
  const QRegularExpressionMatch match =
      QRegularExpression(R"(Time Remaining: (\d\d):(\d\d):(\d\d) \((\d+(\.\d)?) files/s\))")
          .match(text);
  if (!match.hasMatch()) return -1;
  // For example "Time Remaining: 00:01:05 (2.5 files/s)" gives 0*3600 + 1*60 + 5 = 65.
  return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 +
         match.captured(3).toInt();
}

TEST_F(ConversionTest, TheRemainingTimeFollowsTheMeasuredPaceOfSmallFiles) {
  constexpr int kFiles = 100;
  constexpr int kLookAt = 25;
  QueueMany("in", kFiles);
  UseOutputFolder("out");
  // Each file takes about as long as the next: what the estimate should then get right.
  gBeforeConvertingFile = [](int32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  };
  QStringList early;  // the texts while the first files are done
  QString atLook;
  QElapsedTimer clock;
  clock.start();
  qint64 lookedAt = -1;
  qint64 lastSeenRunning = 0;
  ConversionWatch watch([&](ConversionProgressDialog& window) {
    lastSeenRunning = clock.elapsed();
    const int shown = window.bar()->value();
    // Distinct texts shown while at most three files are done.
    if (shown <= 3 && !early.contains(window.timeText()->text())) {
      early.append(window.timeText()->text());
    }
    if (lookedAt < 0 && shown >= kLookAt) {
      lookedAt = clock.elapsed();
      atLook = window.timeText()->text();
    }
  });
  Convert();
  ASSERT_GE(lookedAt, 0);
  // Unknown until a few files are done, however quick the first ones were.
  EXPECT_EQ(early.front(), "Time Remaining: Unknown");
  for (const QString& text : early) EXPECT_EQ(ShownSeconds(text), -1) << text.toStdString();
  const int shown = ShownSeconds(atLook);
  ASSERT_GE(shown, 0) << atLook.toStdString();
  // The time from the look until the last callback of the run is the remaining time actually
  // measured.
  const double real = static_cast<double>(lastSeenRunning - lookedAt) / 1000.0;
  ASSERT_GE(real, 2.0);  // long enough for whole seconds to tell
  // The estimate must lie within half to one and a half times that: about 3 s left allows roughly
  // 1.5 to 4.5 s.
  EXPECT_GE(shown, real * 0.5) << atLook.toStdString() << " with " << real << " s left";
  EXPECT_LE(shown, real * 1.5) << atLook.toStdString() << " with " << real << " s left";
  EXPECT_EQ(watch.ended().time, "Time Remaining: 00:00:00");
}

TEST_F(ConversionTest, TheBreakQuestionStopsAfterTheCurrentFileOnlyOnYes) {
  struct Case {
    const char* name;
    bool escape;  // else the close box
    QMessageBox::StandardButton answer;
  };
  const Case cases[] = {{"close box, No", false, QMessageBox::No},
                        {"Escape, No", true, QMessageBox::No},
                        {"close box, Yes", false, QMessageBox::Yes},
                        {"Escape, Yes", true, QMessageBox::Yes}};
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New empties the list each round; separate input and output folders keep the rounds apart.
    window_->RunCommand(kCommandNew);
    const std::string folder = "in" + std::to_string(round);
    QueueMany(folder, 12);
    const std::string out = UseOutputFolder("out" + std::to_string(round++));
    FileGate gate;
    // Two files pass and the third waits, so the question comes while file 3 is in work and the
    // bar shows 3.
    gate.Release(2);
    BoxAnswerer answer(c.answer);
    bool asked = false;
    ConversionWatch watch([&](ConversionProgressDialog& window) {
      if (asked || gate.holding() != 3 || window.bar()->value() != 3) return;
      asked = true;
      if (c.escape) {
        QTest::keyClick(&window, Qt::Key_Escape);
      } else {
        window.close();
      }
      EXPECT_TRUE(window.isVisible());  // the question never closes the window early
      // Lets every file go, so a No runs the batch to its end and a Yes stops it after file 3.
      gate.Release(12);
    });
    Convert();
    EXPECT_EQ(answer.texts(), QStringList{"Do you want to break the conversion?"});
    const EndedWindow& ended = watch.ended();
    if (c.answer == QMessageBox::Yes) {
      EXPECT_EQ(ended.title, "Conversion stopped (3/12)");
      EXPECT_EQ(ended.name, kStopped);
      EXPECT_EQ(ended.time, "Time Remaining: 00:00:00");
      EXPECT_EQ(ended.bar, 3);  // as far as the batch got
      EXPECT_EQ(Status(), kStopped);
      // Files 1 to 3 written whole and recorded; no fourth, and no temporary file left.
      EXPECT_EQ(EntryNames(out),
                (std::vector<std::string>{".rasterkit-outputs", "000.png", "001.png", "002.png"}));
    } else {
      EXPECT_EQ(ended.title, "Conversion complete (12/12)");
      EXPECT_EQ(ended.name, "Files converted: 12 of 12");
      EXPECT_EQ(Status(), "Converted 12 of 12 \u2014 0 failed, 0 skipped");
      EXPECT_EQ(test::OutputFilesBelow(out).size(), 12u);
    }
    EXPECT_TRUE(ended.okEnabled);
  }
}

// The worker's locked section waits, while file 2 is in work, for the window to set the pause.
TEST_F(ConversionTest, APauseWhileTheWorkerHoldsTheProgressLockDoesNotHang) {
  QueueMany("in", 6);
  UseOutputFolder("out");
  std::atomic<bool> inLock{false};
  std::atomic<bool> sawPause{false};
  // Runs on the worker thread inside its progress lock; files other than the second pass straight
  // through.
  gWhileProgressLocked = [&] {
    if (gProgress.currentNumber != 2) return;
    inLock = true;
    // Bounded: a pause that needed this lock would never come, and the wait would run out.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gProgress.paused && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sawPause = gProgress.paused.load();
    inLock = false;
  };
  BoxAnswerer yes(QMessageBox::Yes);
  bool closed = false;
  // The close asks the break question, answered Yes, while the worker sits in the hook; the test
  // expects the pause to be set then, so setting it must not need that lock.
  ConversionWatch watch([&](ConversionProgressDialog& window) {
    if (closed || !inLock) return;
    closed = true;
    window.close();
  });
  // A pause honoured inside the locked section would block the window for good: the watchdog
  // ends such a wait after 10 s, so that the test fails instead of hanging.
  std::atomic<bool> finished{false};
  std::atomic<bool> rescued{false};
  std::thread watchdog([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!finished && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (finished) return;
    rescued = true;
    // Clearing the pause frees a window stuck on it, so Convert returns and the test can fail.
    gProgress.paused = false;
  });
  Convert();
  finished = true;
  watchdog.join();
  EXPECT_FALSE(rescued) << "the window hung on a worker paused inside its locked section";
  EXPECT_TRUE(closed);
  EXPECT_TRUE(sawPause);
  EXPECT_EQ(yes.texts().size(), 1);
  // Stopped with two files counted, the second being the one in work when asked.
  EXPECT_EQ(watch.ended().title, "Conversion stopped (2/6)");
}

TEST_F(ConversionTest, ALongPathIsShortenedInTheMiddleAndTheTitleCountsUp) {
  const std::string longName = std::string(120, 'n') + ".tga";
  QueueMany("in", 2);
  QueueTga("in/" + std::string(90, 'd') + "/" + longName, 3, 3);
  QueueMany("in/more", 2);
  UseOutputFolder("out");
  FileGate gate;
  QString nameOfLong;
  int budget = 0;
  ConversionWatch watch([&](ConversionProgressDialog& window) {
    const int32_t held = gate.holding();
    // Each file is let through once the bar shows its number, so every title in turn is seen.
    if (held == 0 || window.bar()->value() != held) return;
    // File 3 is the one with the long path, Rows()[2].
    if (held == 3) {
      nameOfLong = window.nameText()->text();
      budget = window.budget();
    }
    gate.Release(held);
  });
  watch.ShootRunningAt(3);
  Convert();
  const QString full = QString::fromStdString(Rows()[2]);
  ASSERT_GT(budget, 10);
  EXPECT_EQ(nameOfLong, ShortenMiddle(full, budget));
  // Equal halves around "...": a budget of 50 gives (50 - 3) / 2 = 23 characters per side, 3 + 46
  // = 49 in all.
  EXPECT_EQ(nameOfLong.size(), 3 + (budget - 3) / 2 * 2);
  EXPECT_TRUE(nameOfLong.startsWith(full.left(5)));
  EXPECT_TRUE(nameOfLong.endsWith(QString::fromStdString(longName).right(5)));
  EXPECT_TRUE(nameOfLong.contains("..."));
  QStringList titles = watch.titles();
  // A title without a count may come before the first file and is dropped.
  if (!titles.isEmpty() && titles.front() == "Converting") titles.removeFirst();
  EXPECT_EQ(titles, (QStringList{"Converting (1/5)", "Converting (2/5)", "Converting (3/5)",
                                 "Converting (4/5)", "Converting (5/5)"}));
}

TEST_F(ConversionTest, TheWindowStaysResponsiveDuringTwoHundredFiles) {
  QueueMany("in", 200);
  const std::string out = UseOutputFolder("out");
  // Tiny files convert faster than the timer ticks; each is held a moment so that the batch
  // lasts long enough (at least 400 ms) to show whether the window keeps answering.
  gBeforeConvertingFile = [](int32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  ConversionWatch watch;
  TimerLateness lateness;
  Convert();
  lateness.Stop();
  // More than two ticks prove the timer ran during the batch; worst() bounds how late any tick
  // came.
  EXPECT_GT(lateness.ticks(), 2);  // the timer ran during the batch
  EXPECT_LE(lateness.worst(), 250);
  EXPECT_EQ(watch.ended().name, "Files converted: 200 of 200");
  EXPECT_EQ(test::OutputFilesBelow(out).size(), 200u);
}

TEST_F(ConversionTest, TheCounterGoesOnAcrossConversionsUntilNew) {
  // %n% is a five-digit counter: the first batch writes 00001 to 00003.
  gSettings.advanced.filenameMask = "%filename%_%n%";
  QueueMany("in", 3);
  const std::string out = UseOutputFolder("out");
  auto names = [] {
    std::vector<std::string> written;
    for (const FileOutcome& outcome : LastOutcomes()) {
      written.push_back(fs::path(outcome.outputPath).filename().string());
    }
    return written;
  };
  {
    ConversionWatch watch;
    Convert();
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"000_00001", "001_00002", "002_00003"}));
  {
    ConversionWatch watch;
    Convert();
  }
  // A second batch of the same list carries on at 00004.
  EXPECT_EQ(names(), (std::vector<std::string>{"000_00004", "001_00005", "002_00006"}));
  window_->RunCommand(kCommandNew);
  QueueMany("in", 1);
  UseOutputFolder("out");
  {
    ConversionWatch watch;
    Convert();
  }
  // After New the counter starts again at 00001.
  EXPECT_EQ(names(), std::vector<std::string>{"000_00001"});
}

TEST_F(ConversionTest, ClosingTheMainWindowStopsTheBatchAndClosesItsWindow) {
  QueueMany("in", 8);
  const std::string out = UseOutputFolder("out");
  FileGate gate;
  // File 1 passes and file 2 waits; the timer checks every 5 ms for that moment.
  gate.Release(1);
  bool closed = false;
  QTimer closer;
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (closed || gate.holding() != 2) return;
    closed = true;
    window_->close();  // as the end of the session does
    gate.Release(8);
  });
  closer.start();
  // Closing the main window must end everything without any box; one would be recorded here.
  BoxAnswerer none(QMessageBox::Ok);
  Convert();  // returns without anyone pressing OK
  EXPECT_TRUE(closed);
  EXPECT_TRUE(none.texts().isEmpty());
  EXPECT_EQ(Status(), kStopped);
  // The file in work, file 2, is finished whole; none after it is begun.
  EXPECT_EQ(test::OutputFilesBelow(out).size(), 2u);
}

TEST_F(ConversionTest, AnEndSignalStopsTheBatchWithoutAQuestionAndTheWindowsCloseTogether) {
  // Signalled while the batch runs, and while the break question is open (which the signal
  // answers as No): either way the batch stops as Yes would.
  for (const bool questionOpen : {false, true}) {
    SCOPED_TRACE(questionOpen ? "question open" : "no question");
    window_->show();
    window_->RunCommand(kCommandNew);
    const std::string tag = questionOpen ? "q" : "n";
    QueueMany("in" + tag, 8);
    const std::string out = UseOutputFolder("out" + tag);
    // Both hooks are set again each round, since the round before closed the main window.
    CatchEndSignals();
    CloseOnEndSignals(*window_);
    FileGate gate;
    gate.Release(1);
    bool signalled = false;
    bool alone = false;  // the progress window was seen without the main window
    // Once the signal is sent, any callback seeing the main window hidden marks the progress
    // window as left alone.
    ConversionWatch watch([&](ConversionProgressDialog& window) {
      if (signalled) {
        if (!window_->isVisible()) alone = true;
        return;
      }
      if (gate.holding() != 2) return;
      signalled = true;
      if (questionOpen) {
        window.close();  // asks; the signal comes while the question is open
      } else {
        ::raise(SIGTERM);  // as a logout sends
      }
      gate.Release(8);
    });
    watch.CloseWith(CloseBy::kEscape);
    QStringList asked;
    // With the question open, the answerer sends the signal and waits, then answers No; the batch
    // must stop even so.
    MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](QMessageBox& box) {
      asked.append(box.text());
      if (questionOpen) {
        ::raise(SIGTERM);
        QTest::qWait(100);  // the event loop sees the signal
      }
      return static_cast<int>(QMessageBox::No);
    });
    Convert();
    // The earlier answerer is put back so later tests answer boxes as before.
    SetMessageBoxAnswerer(std::move(previous));
    EXPECT_TRUE(signalled);
    EXPECT_EQ(asked,
              questionOpen ? QStringList{"Do you want to break the conversion?"} : QStringList{});
    EXPECT_FALSE(alone);
    EXPECT_EQ(Status(), kStopped);
    // The file in work was finished whole; none after it began.
    EXPECT_EQ(test::OutputFilesBelow(out).size(), 2u);
    // The main window goes once the command has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, 5000));
  }
}

}  // namespace
}  // namespace rk::test
