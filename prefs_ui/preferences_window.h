#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "prefs_ui/preference_rows.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QTreeWidget;

namespace rk {

class MainWindow;
class SpinField;

// The widgets of one row. Only those of its kind are set.
struct RowControls {
  PreferenceRow row;
  int column = 0;  // index in RowColumns()
  QLabel* label = nullptr;
  QComboBox* list = nullptr;  // lists, recent lists
  QCheckBox* check = nullptr;
  QLineEdit* text = nullptr;  // text and number fields, the colour's read-only field
  QComboBox* unit = nullptr;
  QSlider* track = nullptr;
  SpinField* spin = nullptr;
  QPushButton* button = nullptr;  // the swatch button or "..."
  QDateTimeEdit* date = nullptr;

  // Every widget of the row, the label first.
  std::vector<QWidget*> Parts() const;
};

// The modal preferences window: nine pages of rows built from the row tables and filled from
// gSettings. OK stores every row into gSettings, writes the preferences file and refreshes the
// main window; Defaults resets gSettings after asking; Cancel, Escape and the close box store
// nothing (the recent font and colour lists change gSettings at once and stay changed).
class PreferencesWindow : public QDialog {
  Q_OBJECT

 public:
  PreferencesWindow(MainWindow& owner, int page);

  // Shows page `page` (0..8; others do nothing): its name in the header, its panel alone.
  void ShowPage(int page);
  int currentPage() const { return page_; }

  // The rows of every page and group, in table order.
  const std::vector<RowControls>& rows() const { return rows_; }
  // The row of setting `group`/`key`; nullptr when none shows it.
  const RowControls* FindRow(const std::string& group, const std::string& key) const;
  // The panel of column `index` of RowColumns() (the scroll area for a scrollable column).
  QWidget* columnPanel(size_t index) const { return columnPanels_[index]; }
  // The panel of the group named `id` ("frame", "text", "image").
  QWidget* groupPanel(const std::string& id) const;
  // The option group of an input family (kPageInput) or output format (kPageOutput).
  QWidget* formatGroup(int page, const std::string& owner) const;
  QWidget* pagePanel(int page) const { return pagePanels_[static_cast<size_t>(page)]; }

  QTreeWidget* pageList() const { return pageList_; }
  QLabel* headerText() const { return headerText_; }
  QPushButton* defaultsButton() const { return defaults_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  // Applies every enabling and visibility rule, and shows the option groups of the selected
  // input and output formats, for the values the controls hold now.
  void ApplyRules();

  // OK and Defaults, as the buttons run them.
  void StoreAndClose();
  void ResetToDefaults();

 private:
  void BuildFrame();
  // Moves Defaults, OK and Cancel behind the pages' controls in the Tab order.
  void PutButtonsLastInTabOrder();
  void BuildColumns();
  void BuildRow(QWidget* panel, size_t column, int index, const PreferenceRow& row);
  void Fill(RowControls& controls);
  void Store(const RowControls& controls);
  void Connect(RowControls& controls);
  void ShowFormatGroups(int page, const RowControls& formatRow);

  void PickColour(RowControls& controls);
  void PickRecentColour(RowControls& controls);
  void PickFont(RowControls& controls);
  void PickWatermarkImage(RowControls& controls);

  MainWindow& owner_;
  int page_ = -1;
  QTreeWidget* pageList_ = nullptr;
  QFrame* headerStrip_ = nullptr;
  QLabel* headerText_ = nullptr;
  QPushButton* defaults_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::vector<QWidget*> pagePanels_;
  std::vector<QWidget*> columnPanels_;
  std::vector<RowControls> rows_;
};

// Builds, fills and shows the preferences window over `owner` at `page`, then returns; the
// window runs modally over the main window and deletes itself when it closes.
PreferencesWindow* OpenPreferencesWindow(MainWindow& owner, int page);

}  // namespace rk
