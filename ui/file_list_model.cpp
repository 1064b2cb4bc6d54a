/*
 * Holds the file list's rows in the order they were added, in `rows_`, and shows them through
 * `order_`, which maps each shown row to a position in `rows_`; `indexOf_` finds a row from its
 * path. `Append` and `RemoveRows` change the rows and clear any batch marks. `ApplyFacts` and
 * `MarkOutcomes` update rows by path, recount the known bytes and the rows with pictures, and then
 * either re-sort or emit `dataChanged`. `Resort` rebuilds `order_` and moves the persistent
 * indexes so that selections stay on the same files.
 */
#include "ui/file_list_model.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <algorithm>
#include <numeric>
#include <tuple>

#include "base/path_util.h"
#include "i18n/string_table.h"
#include "ui/natural_order.h"

namespace rk {

namespace {

// Looks up `key` in the General section of the string table and converts the result to a QString.
QString Text(const char* key) { return QString::fromStdString(LookupText("General", key)); }

// Passes the length explicitly, so the view does not need to end in a NUL.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// clang-format off
constexpr const char* kColumnTitleKeys[kFileColumnCount] = {
    "Column Name", "Column Folder", "Column Size", "Column Dimensions", "Column Depth",
    "Column Status",
};
// clang-format on

// Where a status falls in the order of the Status column.
enum StatusRank : int { kQueuedRank, kConvertedRank, kSkippedRank, kFailedRank, kRefusedRank };

// Reduces a 64-bit difference to -1, 0 or 1 so that it fits an int without wrapping: a difference
// of 5 000 000 000 gives 1, where a cast to int would not.
int Sign(int64_t difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: only the invisible root has children, and the count is that of the shown
  // rows.
  return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kFileColumnCount;
}

// `nameStart` is set by `Append` to just past the last '/'. For "a/b/c.tga", nameStart is 4, which
// gives "c.tga".
std::string_view FileListModel::NameOf(const Row& row) const {
  return std::string_view(row.path).substr(row.nameStart);
}

// A batch mark takes precedence over a refusal from the facts, so a refused file that carries a
// mark shows the mark.
QString FileListModel::StatusText(const Row& row) const {
  if (row.marked) {
    switch (row.mark.kind) {
      case RowMark::kConverted:
        return Text("Status Converted");
      case RowMark::kSkipped:
        return Text("Status Skipped");
      case RowMark::kFailed:
        return Text("Status Failed");
    }
  }
  if (row.factsKnown && !row.facts.accepted) {
    return QString::fromStdString(
        FormatText(LookupText("General", "Status Refused"), row.facts.refusal));
  }
  return Text("Status Queued");
}

// Queued rows give an empty tip, which `data` turns into no tooltip at all.
QString FileListModel::StatusTip(const Row& row) const {
  if (row.marked) return QString::fromStdString(row.mark.text);
  if (row.factsKnown && !row.facts.accepted) return StatusText(row);
  return {};
}

QVariant FileListModel::StatusPicture(const Row& row) const {
  // While no row has a picture, the column has no decoration and reserves no room for one.
  if (pictureRows_ == 0) return {};
  const bool refused = !row.marked && row.factsKnown && !row.facts.accepted;
  if (refused || (row.marked && row.mark.kind == RowMark::kFailed)) {
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  }
  if (row.marked && row.mark.kind == RowMark::kSkipped) {
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
  }
  // Converted and queued rows get a transparent 16×16 blank, so their texts line up with the rows
  // that show icons.
  QPixmap blank(16, 16);
  blank.fill(Qt::transparent);
  return blank;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  // Rows are checked against the shown count; `ShownRow` maps the shown row through `order_` into
  // `rows_`.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = ShownRow(index.row());
  const bool known = row.factsKnown;
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kNameColumn:
          return FromUtf8(NameOf(row));
        case kFolderColumn:
          return QString::fromStdString(row.folder);
        case kSizeColumn:
          // Size, dimensions and depth stay empty until the facts arrive.
          return known ? QString::fromStdString(SizeText(row.facts.size)) : QString();
        case kDimensionsColumn:
          return known ? QString::fromStdString(DimensionsText(row.facts)) : QString();
        case kDepthColumn:
          return known ? QString::fromStdString(DepthText(row.facts)) : QString();
        case kStatusColumn:
          return StatusText(row);
        default:
          return {};
      }
    case Qt::ToolTipRole:
      switch (index.column()) {
        case kNameColumn:
          return QString::fromStdString(row.path);
        case kFolderColumn:
          // The display shows the folder relative to where the file was found, while the tooltip
          // shows the folder part of the full path.
          return QString::fromStdString(FolderPart(row.path));
        case kStatusColumn: {
          const QString tip = StatusTip(row);
          return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        default:
          return {};
      }
    case Qt::DecorationRole:
      return index.column() == kStatusColumn ? StatusPicture(row) : QVariant();
    case Qt::TextAlignmentRole:
      // Right-aligned to match the header alignment that `headerData` gives to the number columns.
      if (index.column() == kSizeColumn || index.column() == kDimensionsColumn) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      }
      return {};
    default:
      return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kFileColumnCount) return {};
  if (role == Qt::DisplayRole) return Text(kColumnTitleKeys[section]);
  // Titles stand over their texts: numbers on the right, words on the left.
  if (role == Qt::TextAlignmentRole) {
    const bool numbers = section == kSizeColumn || section == kDimensionsColumn;
    return QVariant::fromValue(
        Qt::Alignment((numbers ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  }
  return {};
}

// `a` and `b` are positions in `rows_`, not shown rows.
int FileListModel::Compare(int column, int32_t a, int32_t b) const {
  const Row& x = rows_[static_cast<size_t>(a)];
  const Row& y = rows_[static_cast<size_t>(b)];
  const auto names = [&] { return NaturalCompare(NameOf(x), NameOf(y)); };
  const auto folders = [&] { return NaturalCompare(x.folder, y.folder); };
  const FileFacts& f = x.facts;
  const FileFacts& g = y.facts;
  // Files whose facts are not known yet or that were refused go before the others.
  const auto sized = [](const Row& r) { return r.factsKnown && r.facts.accepted; };
  int order = 0;
  switch (column) {
    case kNameColumn:
      order = names();
      if (order == 0) order = folders();
      break;
    case kFolderColumn:
      order = folders();
      if (order == 0) order = names();
      break;
    case kSizeColumn:
      // A row without facts counts as size -2, so it sorts before any known size. For example,
      // unknown against 0 gives -2 - 0, which is -1. Refused files with a known size are ordered
      // by that size.
      order = Sign((x.factsKnown ? f.size : -2) - (y.factsKnown ? g.size : -2));
      break;
    case kDimensionsColumn:
      // Unsized rows (value 0) go before sized ones (value 1). Two unsized rows compare equal, and
      // `Resort` then keeps them in adding order.
      order = Sign(int{sized(x)} - int{sized(y)});
      if (order == 0 && sized(x)) {
        // The area is computed in 64 bits so the product cannot overflow. Equal areas fall back to
        // width: 100×200 and 200×100 both have area 20000, so the 100-wide file goes first.
        order = Sign(int64_t{f.width} * f.height - int64_t{g.width} * g.height);
        if (order == 0) order = Sign(int64_t{f.width} - int64_t{g.width});
      }
      break;
    case kDepthColumn:
      order = Sign(int{sized(x)} - int{sized(y)});
      if (order == 0 && sized(x)) {
        const auto key = [](const FileFacts& k) {
          return std::make_tuple(k.depth, k.colourMap, k.grey, k.alpha, k.rle);
        };
        // The tuples compare field by field: depth first, then colourMap, grey, alpha and rle.
        order = key(f) < key(g) ? -1 : (key(g) < key(f) ? 1 : 0);
      }
      break;
    case kStatusColumn: {
      // The rank follows the enum: queued, converted, skipped, failed, refused.
      const auto rank = [](const Row& r) {
        if (r.marked) {
          return r.mark.kind == RowMark::kConverted ? kConvertedRank
                 : r.mark.kind == RowMark::kSkipped ? kSkippedRank
                                                    : kFailedRank;
        }
        return r.factsKnown && !r.facts.accepted ? kRefusedRank : kQueuedRank;
      };
      // Then by reason, so that files that failed alike stand together.
      const auto reason = [](const Row& r) -> const std::string& {
        return r.marked ? r.mark.text : r.facts.refusal;
      };
      order = Sign(rank(x) - rank(y));
      if (order == 0) order = NaturalCompare(reason(x), reason(y));
      break;
    }
    default:
      break;
  }
  return order;
}

void FileListModel::sort(int column, Qt::SortOrder order) {
  // Any column out of range becomes -1, which shows the rows in adding order.
  sortColumn_ = column >= 0 && column < kFileColumnCount ? column : -1;
  sortOrder_ = order;
  Resort();
}

void FileListModel::Resort(size_t sorted) {
  const QList<QPersistentModelIndex> parents;
  emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<int32_t> files;
  files.reserve(static_cast<size_t>(before.size()));
  // This is read before `order_` changes, because the persistent indexes hold shown rows; `files`
  // keeps the `rows_` position behind each one.
  for (const QModelIndex& index : before) files.push_back(order_[static_cast<size_t>(index.row())]);

  if (sortColumn_ < 0) {
    // Unsorted means the identity order, so shown row n is `rows_[n]`.
    std::iota(order_.begin(), order_.end(), 0);
  } else {
    const int column = sortColumn_;
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    // Equal rows keep the order of adding, whichever way the column is sorted.
    const auto goesBefore = [this, column, descending](int32_t a, int32_t b) {
      const int order = Compare(column, a, b);
      // Descending flips only unequal comparisons.
      if (order != 0) return descending ? order > 0 : order < 0;
      // Ties fall to the position in `rows_`, which keeps adding order both ways and makes the
      // comparator a strict total order, so `std::sort` gives a stable result.
      return a < b;
    };
    // Only the appended tail is sorted and then merged into the prefix that is already in order.
    // For example, 100 000 sorted rows plus 50 new ones sorts 50 rows and does one merge. When
    // `sorted` is at least the row count, nothing needs sorting.
    if (sorted > 0 && sorted < order_.size()) {
      const auto middle = order_.begin() + static_cast<std::ptrdiff_t>(sorted);
      std::sort(middle, order_.end(), goesBefore);
      std::inplace_merge(order_.begin(), middle, order_.end(), goesBefore);
    } else if (sorted == 0) {
      std::sort(order_.begin(), order_.end(), goesBefore);
    }
  }

  // The inverse of `order_`: it maps a position in `rows_` to its shown row.
  std::vector<int32_t> shownAt(order_.size());
  for (size_t row = 0; row < order_.size(); ++row) {
    shownAt[static_cast<size_t>(order_[row])] = static_cast<int32_t>(row);
  }
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i) {
    // Each persistent index moves to its file's new shown row and keeps its column.
    after.append(
        index(shownAt[static_cast<size_t>(files[static_cast<size_t>(i)])], before[i].column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
}

void FileListModel::Append(std::vector<AddedFile> files) {
  if (files.empty()) return;
  // Any change of the rows ends the last batch's marks.
  ClearMarks();
  const size_t first = rows_.size();
  // New rows first appear at the end of the shown order, at rows first to first + n - 1.
  beginInsertRows(QModelIndex(), static_cast<int>(first),
                  static_cast<int>(first + files.size()) - 1);
  rows_.reserve(first + files.size());
  for (AddedFile& file : files) {
    Row row;
    // Only '/' separates folders here; a path without one is taken to be all name.
    const size_t separator = file.path.find_last_of('/');
    row.nameStart = separator == std::string::npos ? 0 : static_cast<uint32_t>(separator + 1);
    row.path = std::move(file.path);
    row.folder = std::move(file.folder);
    // `emplace` keeps an existing key, so with a duplicate path the index points to the first row
    // that has it. Facts and marks given by path then go to that row.
    indexOf_.emplace(row.path, static_cast<int32_t>(rows_.size()));
    order_.push_back(static_cast<int32_t>(rows_.size()));
    rows_.push_back(std::move(row));
  }
  endInsertRows();
  // Shown at the end first, then merged into their places.
  if (sortColumn_ >= 0) Resort(first);
  emit contentsChanged();
}

void FileListModel::Append(std::vector<std::string> paths) {
  std::vector<AddedFile> files;
  files.reserve(paths.size());
  // An empty folder places the file at the top of no folder.
  for (std::string& path : paths) files.push_back({std::move(path), {}});
  Append(std::move(files));
}

void FileListModel::RemoveRows(const std::vector<int>& rows) {
  if (rows.empty()) return;
  ClearMarks();
  std::vector<bool> removed(rows_.size(), false);
  // From the back, one contiguous run at a time, so that positions still to come stay valid.
  size_t i = rows.size();
  while (i > 0) {
    const int last = rows[--i];
    int first = last;
    while (i > 0 && rows[i - 1] == first - 1) first = rows[--i];
    // A run that reaches outside the shown rows is skipped whole.
    if (first < 0 || last >= rowCount()) continue;
    beginRemoveRows(QModelIndex(), first, last);
    for (int row = first; row <= last; ++row) {
      // `removed` is indexed by position in `rows_`, not by shown row.
      removed[static_cast<size_t>(order_[static_cast<size_t>(row)])] = true;
    }
    order_.erase(order_.begin() + first, order_.begin() + last + 1);
    endRemoveRows();
  }
  // The shown rows are settled; close the gaps in rows_ without moving them.
  std::vector<int32_t> movedTo(rows_.size(), -1);
  size_t kept = 0;
  for (size_t at = 0; at < rows_.size(); ++at) {
    if (removed[at]) continue;
    movedTo[at] = static_cast<int32_t>(kept);
    if (kept != at) rows_[kept] = std::move(rows_[at]);
    ++kept;
  }
  rows_.resize(kept);
  for (int32_t& position : order_) position = movedTo[static_cast<size_t>(position)];
  RebuildIndex();
  // The removed rows' bytes and pictures drop out of the totals.
  Recount();
  emit contentsChanged();
}

void FileListModel::Clear() {
  beginResetModel();
  rows_.clear();
  order_.clear();
  indexOf_.clear();
  // Marks and counts are reset directly inside the model reset, so no separate `dataChanged` is
  // needed.
  batchShown_ = false;
  converted_ = skipped_ = failed_ = 0;
  Recount();
  endResetModel();
  emit contentsChanged();
}

std::vector<std::string> FileListModel::Rows() const {
  std::vector<std::string> paths;
  paths.reserve(order_.size());
  for (const int32_t position : order_) paths.push_back(rows_[static_cast<size_t>(position)].path);
  return paths;
}

const std::string& FileListModel::PathAt(int row) const { return ShownRow(row).path; }

void FileListModel::ApplyFacts(const std::vector<FileFactsReader::Result>& results) {
  // `low` and `high` bound the `rows_` positions that received facts; `low` stays -1 when none
  // matched.
  int32_t low = -1;
  int32_t high = -1;
  for (const FileFactsReader::Result& result : results) {
    const auto found = indexOf_.find(result.path);
    if (found == indexOf_.end()) continue;
    Row& row = rows_[static_cast<size_t>(found->second)];
    row.facts = result.facts;
    row.factsKnown = true;
    low = low < 0 ? found->second : std::min(low, found->second);
    high = std::max(high, found->second);
  }
  if (low < 0) return;
  // The picture count is kept from before `Recount`. If it moves between zero and nonzero, the
  // decoration of every row changes, so the whole range must be refreshed.
  const int32_t pictures = pictureRows_;
  Recount();
  if (SortedBy(kSizeColumn) || SortedBy(kDimensionsColumn) || SortedBy(kDepthColumn) ||
      SortedBy(kStatusColumn)) {
    // A sort by a column that facts feed may move rows, so the shown order is rebuilt.
    Resort();
  } else if (sortColumn_ < 0 && (pictures == 0) == (pictureRows_ == 0)) {
    // Shown in the order of adding: the changed rows lie between the first and the last.
    emit dataChanged(index(low, kSizeColumn), index(high, kStatusColumn));
  } else {
    // Sorted by name or folder, the changed positions map to scattered shown rows, so every row is
    // refreshed.
    emit dataChanged(index(0, kSizeColumn), index(rowCount() - 1, kStatusColumn));
  }
  emit contentsChanged();
}

const FileFacts* FileListModel::FactsOf(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  const Row& shown = ShownRow(row);
  return shown.factsKnown ? &shown.facts : nullptr;
}

void FileListModel::MarkOutcomes(const std::unordered_map<std::string, RowMark>& marks) {
  // The new marks replace all earlier ones; paths no longer listed are skipped.
  for (Row& row : rows_) row.marked = false;
  converted_ = skipped_ = failed_ = 0;
  for (const auto& [path, mark] : marks) {
    const auto found = indexOf_.find(path);
    if (found == indexOf_.end()) continue;
    Row& row = rows_[static_cast<size_t>(found->second)];
    row.marked = true;
    row.mark = mark;
    // Increments the counter that matches the mark's kind.
    ++(mark.kind == RowMark::kConverted ? converted_
       : mark.kind == RowMark::kSkipped ? skipped_
                                        : failed_);
  }
  batchShown_ = true;
  Recount();
  if (SortedBy(kStatusColumn)) Resort();
  // With no rows, `index(-1, …)` would be invalid, so no signal is sent.
  if (!rows_.empty())
    emit dataChanged(index(0, kStatusColumn), index(rowCount() - 1, kStatusColumn));
  emit contentsChanged();
}

std::string FileListModel::FailureOf(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const Row& shown = ShownRow(row);
  return shown.marked && shown.mark.kind == RowMark::kFailed ? shown.mark.text : std::string();
}

std::string FileListModel::SkipOf(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const Row& shown = ShownRow(row);
  return shown.marked && shown.mark.kind == RowMark::kSkipped ? shown.mark.text : std::string();
}

ListSummary FileListModel::Summary() const {
  // `files` counts every row, while `bytes` sums only the sizes that are known.
  return {
      static_cast<int64_t>(rows_.size()), knownBytes_, batchShown_, converted_, skipped_, failed_};
}

void FileListModel::ClearMarks() {
  // Does nothing while no batch is shown, so `Append` and `RemoveRows` emit no needless
  // `dataChanged`.
  if (!batchShown_) return;
  for (Row& row : rows_) row.marked = false;
  batchShown_ = false;
  converted_ = skipped_ = failed_ = 0;
  Recount();
  if (!rows_.empty())
    emit dataChanged(index(0, kStatusColumn), index(rowCount() - 1, kStatusColumn));
}

void FileListModel::Recount() {
  knownBytes_ = 0;
  pictureRows_ = 0;
  for (const Row& row : rows_) {
    // Only positive known sizes are added to the byte total.
    if (row.factsKnown && row.facts.size > 0) knownBytes_ += row.facts.size;
    const bool refused = !row.marked && row.factsKnown && !row.facts.accepted;
    // Counts the rows whose status shows an icon, matching `StatusPicture`: refused unmarked rows
    // and failed or skipped marks, but not converted ones.
    if (refused || (row.marked && row.mark.kind != RowMark::kConverted)) ++pictureRows_;
  }
}

void FileListModel::RebuildIndex() {
  indexOf_.clear();
  indexOf_.reserve(rows_.size());
  for (size_t at = 0; at < rows_.size(); ++at) {
    // Rebuilt after compaction, because positions in `rows_` shift; with duplicate paths the first
    // one wins, as in `Append`.
    indexOf_.emplace(rows_[at].path, static_cast<int32_t>(at));
  }
}

}  // namespace rk
