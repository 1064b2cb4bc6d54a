#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/file_facts.h"

namespace rk {

// How a conversion left a row's file: converted, failed, or skipped because the output policy
// kept its existing output. `text` is the reason, the explanation or the output written.
struct RowMark {
  enum Kind : uint8_t { kFailed, kSkipped, kConverted };
  Kind kind = kFailed;
  std::string text;
};

// A file as it enters the list: its full path and its folder relative to the folder it was
// found under (empty at that folder's top, or for a file added by itself), without a trailing
// separator.
struct AddedFile {
  std::string path;
  std::string folder;
};

// The columns of the file table, in their order.
enum FileColumn : int {
  kNameColumn,
  kFolderColumn,
  kSizeColumn,
  kDimensionsColumn,
  kDepthColumn,
  kStatusColumn,
  kFileColumnCount
};

// What the status bar tells of the rows: how many, their size, and the last batch's result
// while it stands.
struct ListSummary {
  int64_t files = 0;
  int64_t bytes = 0;  // of the files whose size is known
  bool batchShown = false;
  int64_t converted = 0;
  int64_t skipped = 0;
  int64_t failed = 0;
};

// The rows of the file list: one queued file a row with its name, folder, size, dimensions,
// depth and status. The rows are kept in the order of adding, which is the queue's; sorting
// changes only the order they are shown in. Cheap with 100 000 rows: plain vectors, rows added
// in batches, facts filled in later in batches.
class FileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit FileListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Sorts the shown rows by `column`; a negative column shows them in the order of adding.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  void Append(std::vector<AddedFile> files);
  // Rows with only a path (the screenshot's samples), at the top of no folder.
  void Append(std::vector<std::string> paths);
  // Removes the shown rows at `rows` (ascending, each once).
  void RemoveRows(const std::vector<int>& rows);
  void Clear();
  // The full paths of the rows, in the order shown.
  std::vector<std::string> Rows() const;
  // The full path of the shown row `row`.
  const std::string& PathAt(int row) const;
  // The folder of the shown row `row` below the folder it was added from ("" at its top).
  const std::string& FolderAt(int row) const { return ShownRow(row).folder; }
  // The place of the shown row `row` in the order of adding, which is the queue's, from 0.
  int32_t AddedPosition(int row) const { return order_[static_cast<size_t>(row)]; }

  // Gives the rows of `results` their facts; results for paths no longer listed are ignored.
  void ApplyFacts(const std::vector<FileFactsReader::Result>& results);
  // The facts of shown row `row`; null while they are not known.
  const FileFacts* FactsOf(int row) const;

  // Marks the rows of the paths in `marks` as the last conversion left them, in place of
  // earlier marks, each text in the status's tooltip. Any change of the rows clears the marks
  // and the batch's result in the summary.
  void MarkOutcomes(const std::unordered_map<std::string, RowMark>& marks);
  // The reason a row's file was not converted; empty when it carries no failure mark.
  std::string FailureOf(int row) const;
  // Why a row's file was skipped; empty when it carries no skip mark.
  std::string SkipOf(int row) const;

  ListSummary Summary() const;
  int sortColumn() const { return sortColumn_; }

 signals:
  // The rows, their facts or their marks changed: the summary and the columns' fit may too.
  void contentsChanged();

 private:
  struct Row {
    std::string path;
    std::string folder;
    uint32_t nameStart = 0;  // where the file name begins in `path`
    bool factsKnown = false;
    FileFacts facts;
    bool marked = false;
    RowMark mark;
  };

  const Row& ShownRow(int row) const {
    return rows_[static_cast<size_t>(order_[static_cast<size_t>(row)])];
  }
  std::string_view NameOf(const Row& row) const;
  QString StatusText(const Row& row) const;
  QString StatusTip(const Row& row) const;
  // The picture of the row's status: a warning for failed and refused files, a note for
  // skipped ones; a blank of the same size beside other marked rows, so that texts line up.
  QVariant StatusPicture(const Row& row) const;
  // True when row `a` goes before row `b` in the order of `column`, ascending.
  // Negative, zero or positive as row `a` goes before, with or after row `b` (positions in
  // rows_) in the ascending order of `column`.
  int Compare(int column, int32_t a, int32_t b) const;
  // Sorts the shown order again after rows, facts or marks changed, keeping selections and the
  // current row on their files. The first `sorted` shown rows are in order already (rows
  // appended since are merged in); 0 sorts them all.
  void Resort(size_t sorted = 0);
  // True when the shown order depends on `column`'s values: facts or marks that change then
  // move rows.
  bool SortedBy(int column) const { return sortColumn_ == column; }
  void ClearMarks();
  // Counts the known bytes and the rows with a status picture again.
  void Recount();
  void RebuildIndex();

  std::vector<Row> rows_;                             // in the order of adding
  std::vector<int32_t> order_;                        // shown row -> position in rows_
  std::unordered_map<std::string, int32_t> indexOf_;  // path -> position in rows_
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  int64_t knownBytes_ = 0;
  int32_t pictureRows_ = 0;  // rows whose status has a picture (marks and refusals)
  bool batchShown_ = false;  // marks of a batch stand
  int64_t converted_ = 0;
  int64_t skipped_ = 0;
  int64_t failed_ = 0;
};

}  // namespace rk
