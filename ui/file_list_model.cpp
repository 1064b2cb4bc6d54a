#include "ui/file_list_model.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyle>

#include "i18n/string_table.h"

namespace rk {

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const std::string& path = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(path);
    case Qt::ToolTipRole: {
      const RowMark* mark = MarkOf(index.row());
      if (mark == nullptr) return QString::fromStdString(path);
      return QString::fromStdString(path) + QLatin1Char('\n') + QString::fromStdString(mark->text);
    }
    case Qt::DecorationRole: {
      if (marks_.empty()) return {};
      if (const RowMark* mark = MarkOf(index.row())) {
        return QApplication::style()->standardIcon(mark->kind == RowMark::kSkipped
                                                       ? QStyle::SP_MessageBoxInformation
                                                       : QStyle::SP_MessageBoxWarning);
      }
      // An empty picture of the mark's size, so the paths of all rows stay aligned.
      QPixmap blank(16, 16);
      blank.fill(Qt::transparent);
      return blank;
    }
    default:
      return {};
  }
}

void FileListModel::MarkOutcomes(std::unordered_map<std::string, RowMark> marks) {
  marks_ = std::move(marks);
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

const RowMark* FileListModel::MarkOf(int row) const {
  if (marks_.empty() || row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  const auto found = marks_.find(rows_[static_cast<size_t>(row)]);
  return found == marks_.end() ? nullptr : &found->second;
}

std::string FileListModel::FailureOf(int row) const {
  const RowMark* mark = MarkOf(row);
  return mark != nullptr && mark->kind == RowMark::kFailed ? mark->text : std::string();
}

std::string FileListModel::SkipOf(int row) const {
  const RowMark* mark = MarkOf(row);
  return mark != nullptr && mark->kind == RowMark::kSkipped ? mark->text : std::string();
}

void FileListModel::ClearMarks() {
  if (marks_.empty()) return;
  marks_.clear();
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section != 0 || orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString::fromStdString(LookupText("General", "Filename"));
}

void FileListModel::Append(std::vector<std::string> paths) {
  if (paths.empty()) return;
  ClearMarks();
  const int first = static_cast<int>(rows_.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(paths.size()) - 1);
  rows_.insert(rows_.end(), std::make_move_iterator(paths.begin()),
               std::make_move_iterator(paths.end()));
  endInsertRows();
}

void FileListModel::RemoveRows(const std::vector<int>& rows) {
  if (!rows.empty()) ClearMarks();
  // From the back, one contiguous run at a time, so that positions still to come stay valid.
  size_t i = rows.size();
  while (i > 0) {
    const int last = rows[--i];
    int first = last;
    while (i > 0 && rows[i - 1] == first - 1) first = rows[--i];
    if (first < 0 || last >= static_cast<int>(rows_.size())) continue;
    beginRemoveRows(QModelIndex(), first, last);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
    endRemoveRows();
  }
}

void FileListModel::Clear() {
  beginResetModel();
  marks_.clear();
  rows_.clear();
  endResetModel();
}

}  // namespace rk
