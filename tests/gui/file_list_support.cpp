/*
 * Sets up what the file list tests share: a BoxAnswerer that answers message boxes while it lives,
 * and a FileListTest that builds a shown, active main window whose requesters return what the test
 * stored in its fields. Each requester stub increments requests_, so a test can count how often it
 * was asked. TearDown destroys the window before the standard requesters come back.
 */
#include "tests/gui/file_list_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QItemSelectionModel>
#include <QTest>
#include <QTreeView>

#include "batch/file_queue.h"
#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "ui/file_list.h"
#include "ui/message_boxes.h"
#include "ui/requesters.h"

namespace rk::test {

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton button) : button_(button) {
  // The answerer in place before is kept so that the destructor can put it back when this one
  // goes.
  previous_ = SetMessageBoxAnswerer([this](QMessageBox& box) {
    texts_.append(box.text());
    // A box without the wanted button is answered with Ok instead, so it still closes.
    return static_cast<int>(box.button(button_) != nullptr ? button_ : QMessageBox::Ok);
  });
}

BoxAnswerer::~BoxAnswerer() { SetMessageBoxAnswerer(std::move(previous_)); }

void FileListTest::SetUp() {
  SetDefaultSettings(gSettings, false);
  LoadStringTable("");
  gSettings.file.recentOutFolders.clear();
  // Only the many-files requester records its filter, so lastFilter_ holds the filter of the last
  // such request.
  gRequesters.openFiles = [this](QWidget*, const QString&, const QString&, const QString& f) {
    ++requests_;
    lastFilter_ = f;
    return files_;
  };
  gRequesters.openFile = [this](QWidget*, const QString&, const QString&, const QString&) {
    ++requests_;
    return openName_;
  };
  gRequesters.saveFile = [this](QWidget*, const QString&, const QString&, const QString&) {
    ++requests_;
    return saveName_;
  };
  gRequesters.folder = [this](QWidget*, const QString&, const QString&) {
    ++requests_;
    return folder_;
  };
  window_ = std::make_unique<MainWindow>("Brightwell TGA to IMAGE 2.9");
  window_->CompleteSetUp();
  window_->show();
  // The waits come before any test runs, since the list commands act only on the focused list of a
  // shown window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
}

void FileListTest::TearDown() {
  window_.reset();
  UseStandardRequesters();
}

std::string FileListTest::Tga(const std::string& relative) {
  // Uncompressed true colour, 1 x 1, 24 bits, one blue pixel.
  const std::string bytes = UncompressedTarga(1, 1, std::string("\xff\x00\x00", 3));
  const std::string path = temp_ / relative;
  WriteFile(path, bytes);
  return path;
}

std::vector<std::string> FileListTest::Rows() const { return window_->files().Rows(); }

std::vector<std::string> FileListTest::QueuedPaths() const {
  std::vector<std::string> paths;
  for (const QueuedFile& entry : gFileQueue.Entries()) paths.push_back(entry.path);
  return paths;
}

QString FileListTest::Status() const { return window_->findChild<QLabel*>("statusText")->text(); }

void FileListTest::RunListCommand(int command) {
  // Focus goes to the list first because the list commands act only on the focused list.
  window_->fileList()->setFocus();
  window_->RunCommand(command);
}

void FileListTest::WaitForFacts() {
  FileList& files = window_->files();
  // Added files are flushed first so that their facts are being read; the wait then polls for up
  // to 60 seconds until reading ends, and TakeFacts shows the results.
  files.FlushAddedFiles();
  ASSERT_TRUE(QTest::qWaitFor([&files] { return !files.ReadingFacts(); }, 60000));
  files.TakeFacts();
}

void FileListTest::Select(const std::vector<int>& rows) {
  QTreeView* view = window_->fileList();
  // Clearing first makes the selection exactly the given rows; an empty vector leaves nothing
  // selected.
  view->clearSelection();
  for (const int row : rows) {
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

}  // namespace rk::test
