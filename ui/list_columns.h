#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <string>

#include "ui/file_list_model.h"

class QHeaderView;
class QTreeView;
class QWidget;

namespace rk {

// The header of the file table: a column's title asks room for the sort arrow only while the
// column shows it (Qt's header asks it of every column, which at the smallest window leaves the
// name column nothing).
QHeaderView* NewFileTableHeader(QWidget* parent);

// Sizes the columns of the file table. The name column takes whatever width the others leave,
// so the columns always fill the list; every other column fits its contents, unless the user
// dragged it to a width of their own. Those widths are kept in `stored` (the preferences'
// Window/List Columns: the widths of the columns after the name's, comma-separated, 0 for a column
// that fits its contents). A double click on a column's edge makes it fit again. Where the others
// leave the name less than a share of the list (a small window), a long status or folder is cut
// first; if that is not enough, the name keeps its share and the table scrolls sideways.
class ListColumns : public QObject {
  Q_OBJECT

 public:
  ListColumns(QTreeView& view, std::string& stored);

  // Fits the fitting columns to the rows now; FitSoon does it once within a moment, however
  // often it is asked meanwhile (rows arrive in many small batches during an import).
  void Fit();
  void FitSoon();

  // The width the user gave `column`, 0 when it fits its contents.
  int UserWidth(int column) const { return userWidths_[static_cast<size_t>(column)]; }
  // The narrowest the name column gets: a share of the list's width.
  int NameMinimum() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Restore();
  void Store();
  void Resize(int column, int width);
  // Lets the name column take the rest, or keep its minimum where the rest is less.
  void Arrange();

  QTreeView& view_;
  std::string& stored_;
  std::array<int, kFileColumnCount> userWidths_{};
  // What each column asks, measured by Fit: its title, and its rows with its title.
  std::array<int, kFileColumnCount> titles_{};
  std::array<int, kFileColumnCount> contents_{};
  bool sizing_ = false;  // set while this sizes a column, so that only the user's sizes count
  QTimer fitTimer_;
};

// The user's widths in the stored form, and back; a value that is not a width reads as 0.
std::string ColumnWidthsText(const std::array<int, kFileColumnCount>& widths);
std::array<int, kFileColumnCount> ColumnWidthsFromText(const std::string& text);

}  // namespace rk
