#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"

namespace rk::test {

// Answers every message box that opens while it lives with `button` (OK where the box has no
// such button), keeping the texts seen.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(QMessageBox::StandardButton button);
  ~BoxAnswerer();
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;
  void Answer(QMessageBox::StandardButton button) { button_ = button; }
  const QStringList& texts() const { return texts_; }

 private:
  QMessageBox::StandardButton button_;
  QStringList texts_;
  MessageBoxAnswerer previous_;
};

// A shown main window over a fresh project and a temporary folder; the requesters answer with
// what a test puts in `files`, `folder` and `saveName`, and count how often they were asked.
class FileListTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a small valid 1 x 1 Targa file (creating folders) and returns its path.
  std::string Tga(const std::string& relative);
  std::vector<std::string> Rows() const;
  std::vector<std::string> QueuedPaths() const;
  QString Status() const;
  // Focuses the list (the list commands act only then) and runs `command`.
  void RunListCommand(int command);
  void Select(const std::vector<int>& rows);
  // Waits until the facts of every listed file have been read, and shows them.
  void WaitForFacts();

  TempFolder temp_;
  std::unique_ptr<MainWindow> window_;
  QStringList files_;
  QString folder_;
  QString openName_;
  QString saveName_;
  QString lastFilter_;
  int requests_ = 0;
};

}  // namespace rk::test
