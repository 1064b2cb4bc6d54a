#pragma once

#include <QAbstractListModel>
#include <string>
#include <unordered_map>
#include <vector>

namespace rk {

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

  // Marks the rows of the paths in `reasons` as not converted, each with its reason in the
  // tooltip, in place of earlier marks. Any change of the rows clears the marks.
  void MarkFailures(std::unordered_map<std::string, std::string> reasons);
  // The reason a row's file was not converted; empty when it carries no mark.
  std::string FailureOf(int row) const;

 private:
  void ClearFailures();

  std::vector<std::string> rows_;
  std::unordered_map<std::string, std::string> failures_;  // path -> reason
};

}  // namespace rk
