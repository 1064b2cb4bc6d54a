// Times the window face's Convert command on a folder of Targa files: the main window, offscreen,
// with the folder's files queued in name order, converts them behind its progress window with the
// helpers that `Advanced`/`Conversion Jobs` asks for, once for each JOBS value given, and prints
// the seconds from the command to the end of the batch. The output folder is emptied before
// each run. Usage:
//   window_batch HELPER_PROGRAM INPUT_FOLDER OUTPUT_FOLDER FORMAT JOBS...
// HELPER_PROGRAM is the program the window starts its helpers from (the window program itself).
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/file_queue.h"
#include "batch/input_collection.h"
#include "engine/conversion_job.h"
#include "engine/format_registry.h"
#include "engine/pipeline.h"
#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "ui/command_tables.h"
#include "ui/conversion_progress_window.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"
#include "ui/output_history.h"

namespace fs = std::filesystem;

namespace {

bool ChooseFormat(QComboBox& box, const std::string& extension) {
  const std::vector<std::string>& formats = rk::OutputFormats();
  for (int i = 0; i < box.count(); ++i) {
    if (formats[static_cast<size_t>(box.itemData(i).toInt())] == extension) {
      box.setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

void EmptyFolder(const std::string& folder) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    fs::remove_all(entry.path());
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rk;
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s HELPER_PROGRAM INPUT_FOLDER OUTPUT_FOLDER FORMAT JOBS...\n",
                 argv[0]);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int count = 1;
  QApplication application(count, argv);
  SetMessageBoxAnswerer([](QMessageBox&) { return static_cast<int>(QMessageBox::No); });
  OutputFormats();
  BuildAcceptedInputExtensions();
  InitialiseImageLibraries();
  SetDefaultSettings(gSettings, false);
  LoadStringTable("");

  const std::string input = argv[2];
  const std::string output = fs::absolute(argv[3]).string() + "/";
  fs::create_directories(output);

  MainWindow window("rasterkit window batch");
  window.CompleteSetUp();
  window.show();
  window.SetHelperProgram(argv[1]);
  if (!ChooseFormat(*window.formatBox(), argv[4])) {
    std::fprintf(stderr, "no output format %s\n", argv[4]);
    return 2;
  }
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(input)) {
    if (entry.path().extension() == ".tga") files.push_back(fs::absolute(entry.path()).string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) AddInputFile(file);
  PushOutputFolder(output);
  gJob.outputFolder = output;
  RefreshOutputFolderBox(*window.outputFolderBox());

  for (int i = 5; i < argc; ++i) {
    EmptyFolder(output);
    gSettings.advanced.conversionJobs = std::atoi(argv[i]);
    QElapsedTimer clock;
    qint64 milliseconds = -1;
    QString result;
    // Closes the progress window once its batch has ended, noting the time it ended.
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* progress = qobject_cast<ConversionProgressDialog*>(QApplication::activeModalWidget());
      if (progress == nullptr || !progress->ended()) return;
      if (milliseconds < 0) milliseconds = clock.elapsed();
      result = progress->nameText()->text();
      progress->okButton()->click();
    });
    watch.start();
    clock.start();
    window.RunCommand(kCommandConvert);
    watch.stop();
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    std::printf("jobs %s: %zu files in %.2f s, %.1f files/s (%s)\n", argv[i], files.size(), seconds,
                static_cast<double>(files.size()) / seconds, result.toStdString().c_str());
    std::fflush(stdout);
  }
  return 0;
}
