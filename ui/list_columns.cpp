#include "ui/list_columns.h"

#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace rk {

namespace {

// How long rows may keep arriving before the columns fit them.
constexpr int kFitDelayMilliseconds = 300;
// A stored width beyond this is taken for a damaged value.
constexpr int kWidestColumn = 4000;
// The name column keeps at least this share of the list's width, and at least this many pixels.
constexpr double kNameShare = 0.45;
constexpr int kNameLeast = 120;
// Where the name would get less than its share, the status and the folder give way down to this
// many average characters; their tooltips hold the whole text.
constexpr int kFolderCharacters = 10;
constexpr int kStatusCharacters = 11;

class FileTableHeader : public QHeaderView {
 public:
  using QHeaderView::QHeaderView;

 protected:
  QSize sectionSizeFromContents(int logicalIndex) const override {
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    if (isSortIndicatorShown() && logicalIndex != sortIndicatorSection()) {
      // What the style adds for the arrow: the section's height and a margin.
      size.rwidth() -= size.height() + style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    }
    return size;
  }
};

}  // namespace

QHeaderView* NewFileTableHeader(QWidget* parent) {
  return new FileTableHeader(Qt::Horizontal, parent);
}

std::string ColumnWidthsText(const std::array<int, kFileColumnCount>& widths) {
  std::string text;
  for (int column = kNameColumn + 1; column < kFileColumnCount; ++column) {
    if (!text.empty()) text += ',';
    text += std::to_string(widths[static_cast<size_t>(column)]);
  }
  return text;
}

std::array<int, kFileColumnCount> ColumnWidthsFromText(const std::string& text) {
  std::array<int, kFileColumnCount> widths{};
  size_t at = 0;
  for (int column = kNameColumn + 1; column < kFileColumnCount && at <= text.size(); ++column) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    int width = 0;
    const auto [last, error] = std::from_chars(text.data() + at, text.data() + end, width);
    const bool whole = error == std::errc() && last == text.data() + end;
    widths[static_cast<size_t>(column)] = whole && width > 0 && width <= kWidestColumn ? width : 0;
    at = end + 1;
  }
  return widths;
}

ListColumns::ListColumns(QTreeView& view, std::string& stored)
    : QObject(&view), view_(view), stored_(stored) {
  QHeaderView& header = *view_.header();
  header.setStretchLastSection(false);
  header.setSectionsMovable(false);
  header.setSectionResizeMode(QHeaderView::Interactive);
  header.setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
  fitTimer_.setSingleShot(true);
  fitTimer_.setInterval(kFitDelayMilliseconds);
  connect(&fitTimer_, &QTimer::timeout, this, &ListColumns::Fit);
  view_.viewport()->installEventFilter(this);
  // The sort arrow moves to another column: both titles ask another width.
  connect(&header, &QHeaderView::sortIndicatorChanged, this, &ListColumns::Fit);
  connect(&header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
    if (sizing_ || column == kNameColumn || column >= kFileColumnCount) return;
    userWidths_[static_cast<size_t>(column)] = width;
    Store();
  });
  // Qt's own answer to the double click (fitting the column once) comes first; this one makes
  // the column keep fitting.
  connect(&header, &QHeaderView::sectionHandleDoubleClicked, this, [this](int column) {
    if (column == kNameColumn || column >= kFileColumnCount) return;
    userWidths_[static_cast<size_t>(column)] = 0;
    Store();
    Fit();
  });
  Restore();
}

void ListColumns::Restore() {
  userWidths_ = ColumnWidthsFromText(stored_);
  Fit();
}

void ListColumns::Store() { stored_ = ColumnWidthsText(userWidths_); }

void ListColumns::Resize(int column, int width) {
  sizing_ = true;
  view_.header()->resizeSection(column, width);
  sizing_ = false;
}

void ListColumns::Fit() {
  fitTimer_.stop();
  const QHeaderView& header = *view_.header();
  for (int column = kNameColumn + 1; column < kFileColumnCount; ++column) {
    // The widest text of the rows around the shown ones (the view looks at a bounded number),
    // and never narrower than the title.
    const QAbstractItemView& view = view_;  // QTreeView hides the size hint it overrides
    const auto at = static_cast<size_t>(column);
    titles_[at] = header.sectionSizeHint(column);
    contents_[at] = std::max(view.sizeHintForColumn(column), titles_[at]);
  }
  Arrange();
}

int ListColumns::NameMinimum() const {
  return std::max(kNameLeast, static_cast<int>(view_.viewport()->width() * kNameShare));
}

void ListColumns::Arrange() {
  QHeaderView& header = *view_.header();
  const int visible = view_.viewport()->width();
  const int least = NameMinimum();
  std::array<int, kFileColumnCount> widths{};
  int others = 0;
  for (int column = kNameColumn + 1; column < kFileColumnCount; ++column) {
    const auto at = static_cast<size_t>(column);
    widths[at] = userWidths_[at] > 0 ? userWidths_[at] : contents_[at];
    others += widths[at];
  }
  // Too wide to leave the name its share: a long status or a deep folder gives way first, down
  // to a few words (their tooltips hold the whole text).
  const int character = view_.fontMetrics().averageCharWidth();
  for (const auto& [column, characters] :
       {std::pair{kStatusColumn, kStatusCharacters}, std::pair{kFolderColumn, kFolderCharacters}}) {
    const auto at = static_cast<size_t>(column);
    const int excess = others - (visible - least);
    if (excess <= 0 || userWidths_[at] > 0) continue;
    // The status keeps room for its mark besides its words.
    const int icon = view_.iconSize().isValid()
                         ? view_.iconSize().width()
                         : view_.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &view_);
    const int mark = column == kStatusColumn ? icon + 2 * character : 0;
    const int floor = std::max(titles_[at], characters * character + mark);
    const int narrower = std::max(floor, widths[at] - excess);
    if (narrower < widths[at]) {
      others -= widths[at] - narrower;
      widths[at] = narrower;
    }
  }
  for (int column = kNameColumn + 1; column < kFileColumnCount; ++column) {
    const int width = widths[static_cast<size_t>(column)];
    if (width > 0 && header.sectionSize(column) != width) Resize(column, width);
  }
  // An empty table has nothing to scroll to.
  const bool empty = view_.model() == nullptr || view_.model()->rowCount() == 0;
  if (empty || visible - others >= least) {
    if (header.sectionResizeMode(kNameColumn) != QHeaderView::Stretch) {
      header.setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
    }
    return;
  }
  if (header.sectionResizeMode(kNameColumn) != QHeaderView::Interactive) {
    header.setSectionResizeMode(kNameColumn, QHeaderView::Interactive);
  }
  if (header.sectionSize(kNameColumn) != least) Resize(kNameColumn, least);
}

bool ListColumns::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_.viewport() && event->type() == QEvent::Resize) Arrange();
  return QObject::eventFilter(watched, event);
}

void ListColumns::FitSoon() {
  if (!fitTimer_.isActive()) fitTimer_.start();
}

}  // namespace rk
