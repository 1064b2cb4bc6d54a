#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace rk {

// How a conversion left a row's file, when it was not converted: failed, or skipped because the
// output policy kept its existing output. `text` is the reason or the explanation.
struct RowMark {
  enum Kind : uint8_t { kFailed, kSkipped };
  Kind kind = kFailed;
  std::string text;
};

// The rows of the file list: one full path per queued file, in the order of adding. A plain
// vector behind a one-column model, so that 100 000 rows cost little and rows arrive in batches.
class FileListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit FileListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void Append(std::vector<std::string> paths);
  // Removes the rows at `rows` (ascending, each once).
  void RemoveRows(const std::vector<int>& rows);
  void Clear();
  const std::vector<std::string>& Rows() const { return rows_; }

  // Marks the rows of the paths in `marks` as a conversion left them, in place of earlier marks:
  // a failed file with its reason, a skipped file with why it was skipped, each text in the
  // tooltip. Any change of the rows clears the marks.
  void MarkOutcomes(std::unordered_map<std::string, RowMark> marks);
  // The reason a row's file was not converted; empty when it carries no failure mark.
  std::string FailureOf(int row) const;
  // Why a row's file was skipped; empty when it carries no skip mark.
  std::string SkipOf(int row) const;

 private:
  void ClearMarks();
  const RowMark* MarkOf(int row) const;

  std::vector<std::string> rows_;
  std::unordered_map<std::string, RowMark> marks_;  // path -> mark
};

}  // namespace rk
