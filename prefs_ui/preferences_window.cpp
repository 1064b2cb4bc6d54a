/*
 * Builds and runs the preferences dialog from the row tables. The constructor creates the page
 * list, header and buttons, then one panel per column and one set of controls per row. It fills
 * each control from gSettings, connects the signals, and applies the rules once before showing the
 * requested page. Edits stay in the controls until OK, when StoreAndClose writes each row back
 * through Store, sets the colour-correction flag, saves the preferences file and asks the main
 * window to apply interface changes. The exception is the recent font and colour lists, which
 * change gSettings as soon as an item is added. ApplyRules runs on every list or check-box change
 * and also shows the option group of the selected input and output format.
 */
#include "prefs_ui/preferences_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/format_registry.h"
#include "i18n/string_table.h"
#include "prefs_ui/colour_items.h"
#include "prefs_ui/spin_field.h"
#include "settings/app_settings.h"
#include "settings/colour.h"
#include "settings/preferences_file.h"
#include "settings/settings_keys.h"
#include "ui/dialog_keys.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"
#include "ui/pixel_edges.h"
#include "ui/requesters.h"
#include "ui/window_icons.h"
#include "ui/window_session.h"

namespace rk {

namespace {

// Row r places its control at y = 10 + 30r and its label 3 pixels lower.
constexpr int kRowStep = 30;
// Left edge of each row's main control, to the right of the 160-pixel label that starts at x 10.
constexpr int kControlX = 170;
// The theme list stops adding items after 128 titled themes.
constexpr int kMaxThemes = 128;
// Number fields take at most nine digits, so every typed value fits an int32.
constexpr int kMaxNumberDigits = 9;
// The latest Custom Timestamp the field offers, to the minute: 9999-12-31 23:59.
constexpr qint64 kLatestTimestamp = kLatestDate - 59;

// Looks up `key` in the string-table group and converts the result to a QString.
QString Text(const char* group, const std::string& key) {
  return QString::fromStdString(LookupText(group, key));
}

QString PreferencesText(const std::string& key) { return Text("Preferences", key); }

// Fixed rows have an empty group and get null. Fill and Store dereference the key only for kinds
// that have a setting.
const SettingKey* KeyOf(const PreferenceRow& row) {
  if (row.group[0] == '\0') return nullptr;
  return &SettingNamed(row.group, row.key);
}

// A numeric setting as a wide integer (the float read as is).
int64_t NumberOf(const SettingKey& key) {
  switch (key.kind) {
    case SettingKind::kInt32:
      return Int32Setting(gSettings, key);
    case SettingKind::kDate:
      return DateSetting(gSettings, key);
    case SettingKind::kInt8:
      return Int8Setting(gSettings, key);
    // Text and float settings read as 0 here; the gamma row reads its float through FloatSetting
    // instead.
    default:
      return 0;
  }
}

// Stores a number into an int32, date or int8 setting, held to the range of its type.
void SetNumber(const SettingKey& key, int64_t value) {
  switch (key.kind) {
    case SettingKind::kInt32:
      // Clamping comes before narrowing, so a value of 3000000000 stores 2147483647 instead of
      // wrapping.
      Int32Setting(gSettings, key) = static_cast<int32_t>(std::clamp<int64_t>(
          value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
      break;
    case SettingKind::kDate:
      DateSetting(gSettings, key) = value;
      break;
    case SettingKind::kInt8:
      // For example, a value of 200 stores 127 and a value of -300 stores -128.
      Int8Setting(gSettings, key) = static_cast<int8_t>(std::clamp<int64_t>(value, -128, 127));
      break;
    default:
      break;
  }
}

// The extensions a format list offers: the input families on the Input page, else the
// output formats.
const std::vector<std::string>& FormatsOf(const PreferenceRow& row) {
  return std::string_view(row.group) == "Input" ? InputFormats() : OutputFormats();
}

// The extension of the selected format item; "" when none is selected.
std::string SelectedFormat(const RowControls& controls) {
  const std::vector<std::string>& formats = FormatsOf(controls.row);
  // The item data is the position in the full format list, which includes the empty slots the list
  // skips. With formats {"bmp","","png"}, the png item sits at index 1 but carries 2.
  const int position = controls.list->currentData().toInt();
  // With no selection, currentData is invalid and toInt gives 0. Without the index check, that
  // would read format 0.
  if (controls.list->currentIndex() < 0 || position < 0 ||
      static_cast<size_t>(position) >= formats.size()) {
    return {};
  }
  return formats[static_cast<size_t>(position)];
}

QDateTime DateTimeOf(int64_t seconds) {
  // Stored dates count local wall-clock time as if it were UTC: shown as they are counted.
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Lists have a fixed height of 21 pixels; only the width varies.
QComboBox* NewList(QWidget* panel, int x, int y, int width) {
  auto* list = new QComboBox(panel);
  list->setGeometry(x, y, width, 21);
  return list;
}

QPushButton* NewButton(QWidget* panel, const QString& text, const QRect& geometry) {
  auto* button = new QPushButton(text, panel);
  button->setGeometry(geometry);
  // Return belongs to OK, unless a button has the focus (ClickFocusedButtonOnReturn).
  button->setAutoDefault(false);
  return button;
}

// Compares decimal texts. With `when` "1|2", position 2 matches; position -1 (no selection)
// matches nothing.
bool PositionListed(const char* when, int position) {
  for (const std::string& item : SplitBars(when)) {
    if (item == std::to_string(position)) return true;
  }
  return false;
}

}  // namespace

// Includes the label, so a rule hides or disables a row's label together with its controls.
std::vector<QWidget*> RowControls::Parts() const {
  std::vector<QWidget*> parts;
  for (QWidget* widget :
       std::initializer_list<QWidget*>{label, list, check, text, unit, track, spin, button, date}) {
    if (widget != nullptr) parts.push_back(widget);
  }
  return parts;
}

// The dialog has a title bar, system menu and close button. All geometry is absolute, which is why
// the size is fixed.
PreferencesWindow::PreferencesWindow(MainWindow& owner, int page)
    : QDialog(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      owner_(owner) {
  setObjectName("preferencesWindow");
  setWindowTitle(Text("Preferences", "Title"));
  setFixedSize(600, 350);
  BuildFrame();
  BuildColumns();
  // Every row is filled before any signal is connected. The items added while filling therefore
  // reach no handler, and the rules run once, at the end.
  for (size_t i = 0; i < rows_.size(); ++i) Fill(rows_[i]);
  for (size_t i = 0; i < rows_.size(); ++i) Connect(rows_[i]);
  PutButtonsLastInTabOrder();
  ClickFocusedButtonOnReturn(*this);
  ApplyRules();
  ShowPage(page);
}

void PreferencesWindow::PutButtonsLastInTabOrder() {
  // Tab reads the window as it is laid out: the page list, the shown page's controls, then the
  // buttons under them from left to right. The buttons were made before the pages, so they are
  // moved behind the last control of the last page (hidden pages are skipped by Tab).
  QWidget* last = this;
  while (last->nextInFocusChain() != this) last = last->nextInFocusChain();
  // If Cancel is already last, the order is kept.
  if (last == cancel_) return;
  setTabOrder(last, defaults_);
  setTabOrder(defaults_, ok_);
  setTabOrder(ok_, cancel_);
}

void PreferencesWindow::BuildFrame() {
  pageList_ = new QTreeWidget(this);
  pageList_->setObjectName("pageList");
  SetFramedGeometry(*pageList_, QRect(10, 10, 120, 295));
  pageList_->setHeaderHidden(true);
  pageList_->setRootIsDecorated(false);
  pageList_->setColumnCount(1);
  // The selection stays drawn when the list loses the focus.
  QPalette palette = pageList_->palette();
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  }
  pageList_->setPalette(palette);
  // One item per page, in page order, so an item's index equals its page number. ShowPage and the
  // selection handler both rely on that.
  for (const char* name : PageNameKeys()) {
    pageList_->addTopLevelItem(new QTreeWidgetItem(QStringList{PreferencesText(name)}));
  }
  connect(pageList_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // The item is null when nothing becomes current; the page then stays as it is.
    if (item != nullptr) ShowPage(pageList_->indexOfTopLevelItem(item));
  });

  // A white, sunken strip; the page title is a separate label placed over it, with its own white
  // fill.
  headerStrip_ = new QFrame(this);
  headerStrip_->setGeometry(140, 10, 450, 30);
  headerStrip_->setFrameShape(QFrame::Panel);
  headerStrip_->setFrameShadow(QFrame::Sunken);
  headerStrip_->setAutoFillBackground(true);
  QPalette white = headerStrip_->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  headerStrip_->setPalette(white);
  headerText_ = new QLabel(this);
  headerText_->setObjectName("headerText");
  headerText_->setGeometry(150, 17, 330, 20);
  headerText_->setAutoFillBackground(true);
  headerText_->setPalette(white);
  QFont font = QApplication::font();
  font.setPointSize(10);
  font.setBold(true);
  headerText_->setFont(font);

  defaults_ = NewButton(this, Text("Dialog", "Defaults"), QRect(10, 315, 80, 25));
  // Made directly rather than through NewButton, so it is the default button and Return clicks it.
  ok_ = new QPushButton(Text("Dialog", "OK"), this);
  ok_->setGeometry(420, 315, 80, 25);
  ok_->setDefault(true);
  cancel_ = NewButton(this, Text("Dialog", "Cancel"), QRect(510, 315, 80, 25));
  // Defaults saves and closes on its own; Cancel closes without storing the controls.
  connect(ok_, &QPushButton::clicked, this, &PreferencesWindow::StoreAndClose);
  connect(defaults_, &QPushButton::clicked, this, &PreferencesWindow::ResetToDefaults);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void PreferencesWindow::BuildColumns() {
  const std::vector<RowColumn>& columns = RowColumns();
  pagePanels_.assign(kPageCount, nullptr);
  columnPanels_.assign(columns.size(), nullptr);
  for (size_t c = 0; c < columns.size(); ++c) {
    const RowColumn& column = columns[c];
    // Neither an id nor an owner: this is the page's own rows.
    const bool ownRows = column.id.empty() && column.owner.empty();
    QWidget* parent =
        ownRows ? static_cast<QWidget*>(this) : pagePanels_[static_cast<size_t>(column.page)];
    // Own rows sit beside the page list. Groups are children of their page panel, 40 pixels below
    // its top, so they hide along with the page.
    const QRect place = ownRows ? QRect(140, 50, 450, 255) : QRect(0, 40, 450, 215);
    QWidget* panel = nullptr;
    QWidget* rowsPanel = nullptr;
    // A column with an inner size gets a scroll area, and its rows go on an inner panel of that
    // size.
    if (column.innerHeight > 0) {
      auto* area = new QScrollArea(parent);
      area->setFrameShape(QFrame::NoFrame);
      area->setGeometry(place);
      // Created without a parent; setWidget gives it to the scroll area.
      rowsPanel = new QWidget;
      rowsPanel->setFixedSize(column.innerWidth, column.innerHeight);
      area->setWidget(rowsPanel);
      area->verticalScrollBar()->setSingleStep(10);
      area->horizontalScrollBar()->setSingleStep(10);
      panel = area;
    } else {
      panel = new QWidget(parent);
      panel->setGeometry(place);
      rowsPanel = panel;
    }
    // For example, "pageGeneral", "group_frame", or "group_bmp" for an output format's group.
    panel->setObjectName(QString::fromStdString(
        ownRows ? std::string("page") + PageNameKeys()[static_cast<size_t>(column.page)]
                : "group_" + (column.id.empty() ? column.owner : column.id)));
    if (ownRows) pagePanels_[static_cast<size_t>(column.page)] = panel;
    columnPanels_[c] = panel;
    // rows_ grows in column order and then row order; the constructor's later loops follow the
    // same order.
    for (size_t r = 0; r < column.rows.size(); ++r) {
      BuildRow(rowsPanel, c, static_cast<int>(r), column.rows[r]);
    }
  }
}

void PreferencesWindow::BuildRow(QWidget* panel, size_t column, int index,
                                 const PreferenceRow& row) {
  RowControls controls;
  controls.row = row;
  controls.column = static_cast<int>(column);
  // Each row is 30 pixels below the previous one.
  const int y = 10 + kRowStep * index;
  controls.label = new QLabel(PreferencesText(row.label), panel);
  controls.label->setGeometry(10, 13 + kRowStep * index, 160, 20);
  switch (row.kind) {
    case RowKind::kList:
    case RowKind::kFormatList:
    case RowKind::kDepthList:
    case RowKind::kLanguage:
    case RowKind::kThemeList:
    case RowKind::kFixedList:
      controls.list = NewList(panel, kControlX, y, 240);
      break;
    case RowKind::kCheckBox:
      controls.check = new QCheckBox(panel);
      controls.check->setGeometry(kControlX, y, 240, 20);
      break;
    case RowKind::kTextField:
      controls.text = new QLineEdit(panel);
      controls.text->setGeometry(kControlX, y, 240, 20);
      break;
    case RowKind::kNumber: {
      controls.text = new QLineEdit(panel);
      controls.text->setGeometry(kControlX, y, 160, 20);
      // Only up to nine digits can be typed, so "1234567890" is refused. An empty field is
      // allowed.
      const QString digits = QString("[0-9]{0,%1}").arg(kMaxNumberDigits);
      controls.text->setValidator(
          new QRegularExpressionValidator(QRegularExpression(digits), controls.text));
      // The unit list starts 70 pixels wide; Fill widens it to fit its names.
      controls.unit = NewList(panel, 340, y - 1, 70);
      break;
    }
    case RowKind::kValuePair:
    case RowKind::kOffsetPair:
    case RowKind::kGammaPair: {
      const bool offset = row.kind == RowKind::kOffsetPair;
      controls.track = new QSlider(Qt::Horizontal, panel);
      controls.track->setGeometry(kControlX, y, 170, 20);
      // An offset pair's track runs 0..200 while its spin field runs -100..100; Connect shifts
      // values between them by 100.
      controls.track->setRange(offset ? 0 : row.low, offset ? 200 : row.high);
      controls.spin = new SpinField(row.low, row.high, row.kind == RowKind::kGammaPair, panel);
      controls.spin->setGeometry(340, y, 70, 20);
      break;
    }
    case RowKind::kColourPicker:
      // The button shows the colour as a 34 x 12 swatch; the read-only field beside it holds the
      // six digits.
      controls.button = NewButton(panel, QString(), QRect(kControlX, y - 1, 44, 22));
      controls.button->setIconSize(QSize(34, 12));
      controls.text = new QLineEdit(panel);
      controls.text->setReadOnly(true);
      controls.text->setGeometry(220, y, 190, 20);
      break;
    case RowKind::kRecentFonts:
    case RowKind::kRecentColours:
      controls.list = NewList(panel, kControlX, y, 214);
      controls.button = NewButton(panel, "...", QRect(389, y - 1, 22, 22));
      break;
    case RowKind::kImageFile:
      controls.text = new QLineEdit(panel);
      controls.text->setGeometry(kControlX, y, 214, 20);
      controls.button = NewButton(panel, "...", QRect(389, y - 1, 22, 22));
      break;
    case RowKind::kDateField:
      controls.date = new QDateTimeEdit(panel);
      controls.date->setGeometry(kControlX, y, 240, 21);
      // In UTC, so DateTimeOf values are shown without a time-zone shift.
      controls.date->setTimeSpec(Qt::UTC);
      controls.date->setDisplayFormat("yyyy/MM/dd HH:mm");
      // Limits the field from 0 seconds up to the last offered minute.
      controls.date->setDateTimeRange(DateTimeOf(0), DateTimeOf(kLatestTimestamp));
      break;
  }
  rows_.push_back(controls);
}

void PreferencesWindow::Fill(RowControls& c) {
  const PreferenceRow& row = c.row;
  const SettingKey* key = KeyOf(row);
  switch (row.kind) {
    case RowKind::kList: {
      const std::vector<std::string> items = SplitBars(row.items);
      const std::vector<std::string> codes = SplitBars(row.codes);
      for (size_t i = 0; i < items.size(); ++i) {
        // Takes the item's code when one is listed, else its position. For example, Font Style
        // item 2 carries 512 and Text Alignment item 2 carries 2.
        const int code = i < codes.size() ? std::stoi(codes[i]) : static_cast<int>(i);
        c.list->addItem(PreferencesText(items[i]), code);
      }
      const int64_t position = NumberOf(*key);
      // A stored position outside the list, such as 7 in a five-item list, leaves nothing
      // selected.
      c.list->setCurrentIndex(
          position >= 0 && position < c.list->count() ? static_cast<int>(position) : -1);
      break;
    }
    case RowKind::kFormatList: {
      const std::vector<std::string>& formats = FormatsOf(row);
      const std::string& selected = TextSetting(gSettings, *key);
      const QIcon image = MenuIcon(CurrentWindowIcons(), "New");
      // If the stored extension is not listed, the first item is selected.
      int chosen = 0;
      for (size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].empty()) continue;
        // Extensions show in upper case; the data keeps the index in the full list.
        c.list->addItem(image, QString::fromStdString(formats[i]).toUpper(), static_cast<int>(i));
        if (formats[i] == selected) chosen = c.list->count() - 1;
      }
      c.list->setCurrentIndex(chosen);
      break;
    }
    case RowKind::kDepthList: {
      // "Auto" carries 0, the value a depth setting stores for it.
      c.list->addItem(PreferencesText("Auto"), 0);
      for (const int32_t depth : RangeValues(*key)) c.list->addItem(QString::number(depth), depth);
      // A stored depth that is not listed gives -1, leaving nothing selected.
      c.list->setCurrentIndex(c.list->findData(static_cast<int>(NumberOf(*key))));
      break;
    }
    case RowKind::kCheckBox:
      c.check->setChecked(NumberOf(*key) != 0);
      break;
    case RowKind::kTextField:
    case RowKind::kImageFile:
      c.text->setText(QString::fromStdString(TextSetting(gSettings, *key)));
      // Long texts show their beginning.
      c.text->setCursorPosition(0);
      break;
    case RowKind::kNumber: {
      c.text->setText(QString::number(NumberOf(*key)));
      for (const std::string& unit : SplitBars(row.items)) c.unit->addItem(PreferencesText(unit));
      int unit = 0;
      if (row.companion[0] != '\0') {
        const int64_t stored = NumberOf(SettingNamed(row.group, row.companion));
        // A stored unit outside the list leaves the unit list unselected. Without a companion, the
        // first unit shows.
        unit = stored >= 0 && stored < c.unit->count() ? static_cast<int>(stored) : -1;
      }
      c.unit->setCurrentIndex(unit);
      // Wide enough for its longest unit name, whatever the font and the scale.
      c.unit->resize(std::max(c.unit->width(), c.unit->sizeHint().width()), c.unit->height());
      break;
    }
    case RowKind::kValuePair:
    case RowKind::kOffsetPair: {
      // The stored value is clamped to the row's range. The offset track is shifted by 100, so a
      // brightness of -30 puts the track at 70.
      const int value = static_cast<int>(std::clamp<int64_t>(NumberOf(*key), row.low, row.high));
      c.spin->setValue(value);
      c.track->setValue(row.kind == RowKind::kOffsetPair ? value + 100 : value);
      break;
    }
    case RowKind::kGammaPair: {
      // The float gamma is turned into hundredths, rounded and capped at the high end. 1.5 gives
      // 150 and 12.0 gives 999; anything below 1 hundredth shows as 1.
      const double hundredths = static_cast<double>(FloatSetting(gSettings, *key)) * 100.0;
      const int value = hundredths >= row.low
                            ? static_cast<int>(std::lround(std::min<double>(hundredths, row.high)))
                            : row.low;
      c.spin->setValue(value);
      c.track->setValue(value);
      break;
    }
    case RowKind::kColourPicker: {
      const Rgb colour = ColourFromText(TextSetting(gSettings, *key));
      c.button->setIcon(ColourSwatch(colour, 34, 12));
      // The field shows the colour's six upper-case digits, which Store parses again on OK.
      c.text->setText(QString::fromStdString(HexText(colour)));
      break;
    }
    case RowKind::kRecentFonts: {
      std::string& fonts = TextSetting(gSettings, SettingNamed(row.group, row.companion));
      const std::string& font = TextSetting(gSettings, *key);
      // The list starts with the current font; the change outlives a cancelled window.
      if (fonts.empty()) fonts = font;
      for (const std::string& name : ListFields(fonts))
        c.list->addItem(QString::fromStdString(name));
      // The first font is selected, unless the current font is found, compared without regard to
      // case.
      c.list->setCurrentIndex(c.list->count() > 0 ? 0 : -1);
      const int match = c.list->findText(QString::fromStdString(font), Qt::MatchFixedString);
      if (match >= 0) c.list->setCurrentIndex(match);
      break;
    }
    case RowKind::kRecentColours: {
      const std::string& colours = TextSetting(gSettings, SettingNamed(row.group, row.companion));
      for (const std::string& field : ListFields(colours)) {
        const Rgb colour = ColourFromText(field);
        // Each item carries its six digits, which Store writes and findData matches.
        c.list->addItem(ColourSwatch(colour, 16, 16), ColourName(colour),
                        QString::fromStdString(HexText(colour)));
      }
      c.list->setCurrentIndex(c.list->count() > 0 ? 0 : -1);
      const QString current =
          QString::fromStdString(HexText(ColourFromText(TextSetting(gSettings, *key))));
      // Both the stored colour and the item data pass through HexText, so a stored value in
      // another spelling still finds its item.
      const int match = c.list->findData(current);
      if (match >= 0) c.list->setCurrentIndex(match);
      break;
    }
    case RowKind::kDateField:
      c.date->setDateTime(DateTimeOf(NumberOf(*key)));
      break;
    case RowKind::kLanguage:
      c.list->addItem("English");
      c.list->setCurrentIndex(0);
      break;
    case RowKind::kThemeList: {
      // Titled themes only, in the order of their archive names; each item carries its own
      // archive name, so an untitled theme never shifts the choice onto another.
      ThemeTable themes = CurrentWindowIcons().themes;
      std::stable_sort(themes.begin(), themes.end(), [](const ThemeEntry& a, const ThemeEntry& b) {
        return QString::fromStdString(a.base).compare(QString::fromStdString(b.base),
                                                      Qt::CaseInsensitive) < 0;
      });
      const std::string& selected = TextSetting(gSettings, *key);
      int chosen = 0;
      for (const ThemeEntry& theme : themes) {
        if (theme.name.empty()) continue;
        if (c.list->count() == kMaxThemes) break;
        c.list->addItem(QString::fromStdString(theme.name), QString::fromStdString(theme.base));
        if (theme.base == selected) chosen = c.list->count() - 1;
      }
      // With no titled theme, a "None" item with empty data is shown; Store then leaves the
      // setting unchanged.
      if (c.list->count() == 0) c.list->addItem(PreferencesText("None"), QString());
      // If the stored theme is not listed, the first item is selected.
      c.list->setCurrentIndex(chosen);
      break;
    }
    case RowKind::kFixedList:
      c.list->addItem(PreferencesText(row.items));
      c.list->setCurrentIndex(0);
      break;
  }
}

void PreferencesWindow::Connect(RowControls& c) {
  // The button handler looks its row up again by this index when clicked.
  const size_t index = static_cast<size_t>(&c - rows_.data());
  if (c.list != nullptr) {
    // Every list change reruns all rules; this is also how a format list change shows its group.
    connect(c.list, &QComboBox::currentIndexChanged, this, [this] { ApplyRules(); });
  }
  if (c.check != nullptr) {
    connect(c.check, &QCheckBox::toggled, this, [this] { ApplyRules(); });
  }
  if (c.spin != nullptr) {
    const int offset = c.row.kind == RowKind::kOffsetPair ? 100 : 0;
    SpinField* spin = c.spin;
    QSlider* track = c.track;
    // The track and spin field mirror each other through the offset, so track 130 sets spin 30.
    // QSlider emits valueChanged only when its value changes, which stops the echo back to the
    // track.
    connect(track, &QSlider::valueChanged, spin,
            [spin, offset](int value) { spin->setValue(value - offset); });
    connect(spin, &SpinField::valueChanged, track,
            [track, offset](int value) { track->setValue(value + offset); });
  }
  if (c.button != nullptr) {
    // Dispatches on the row kind; other rows with a button do nothing.
    connect(c.button, &QPushButton::clicked, this, [this, index] {
      RowControls& row = rows_[index];
      switch (row.row.kind) {
        case RowKind::kColourPicker:
          PickColour(row);
          break;
        case RowKind::kRecentColours:
          PickRecentColour(row);
          break;
        case RowKind::kRecentFonts:
          PickFont(row);
          break;
        case RowKind::kImageFile:
          PickWatermarkImage(row);
          break;
        default:
          break;
      }
    });
  }
}

// Returns the first row whose group and key match, searched linearly.
const RowControls* PreferencesWindow::FindRow(const std::string& group,
                                              const std::string& key) const {
  for (const RowControls& controls : rows_) {
    if (group == controls.row.group && key == controls.row.key) return &controls;
  }
  return nullptr;
}

// Only columns with an id can match; owner groups have none.
QWidget* PreferencesWindow::groupPanel(const std::string& id) const {
  const std::vector<RowColumn>& columns = RowColumns();
  for (size_t c = 0; c < columns.size(); ++c) {
    if (!columns[c].id.empty() && columns[c].id == id) return columnPanels_[c];
  }
  return nullptr;
}

// An empty owner finds nothing, so a page's own column is never returned.
QWidget* PreferencesWindow::formatGroup(int page, const std::string& owner) const {
  const std::vector<RowColumn>& columns = RowColumns();
  for (size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].page == page && !owner.empty() && columns[c].owner == owner) {
      return columnPanels_[c];
    }
  }
  return nullptr;
}

void PreferencesWindow::ShowPage(int page) {
  // Pages outside 0..8 are ignored.
  if (page < 0 || page >= kPageCount) return;
  page_ = page;
  headerText_->setText(PreferencesText(PageNameKeys()[static_cast<size_t>(page)]));
  // Only the own-rows panels are toggled; group panels follow their page.
  for (int p = 0; p < kPageCount; ++p) pagePanels_[static_cast<size_t>(p)]->setVisible(p == page);
  QTreeWidgetItem* item = pageList_->topLevelItem(page);
  if (pageList_->currentItem() != item) {
    // Without the blocker, setting the item would emit currentItemChanged and call ShowPage again.
    const QSignalBlocker blocker(pageList_);
    pageList_->setCurrentItem(item);
  }
}

void PreferencesWindow::ShowFormatGroups(int page, const RowControls& formatRow) {
  // "" when nothing is selected, which matches no owner, so every group on the page is hidden.
  const std::string selected = SelectedFormat(formatRow);
  const std::vector<RowColumn>& columns = RowColumns();
  for (size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].page != page || columns[c].owner.empty()) continue;
    columnPanels_[c]->setVisible(columns[c].owner == selected);
  }
}

void PreferencesWindow::ApplyRules() {
  for (const RowRule& rule : RowRules()) {
    const RowControls* trigger = FindRow(rule.group, rule.key);
    // Rules whose trigger row was not built are skipped.
    if (trigger == nullptr) continue;
    // A check-box trigger is active when checked, whatever `when` says. A list trigger is active
    // when its position is listed in `when`.
    const bool active = trigger->check != nullptr
                            ? trigger->check->isChecked()
                            : PositionListed(rule.when, trigger->list->currentIndex());
    for (const std::string& target : SplitBars(rule.targets)) {
      if (target.front() == '#') {
        // A "#" target toggles a whole column's visibility, whatever the rule's effect.
        groupPanel(target.substr(1))->setVisible(active);
        continue;
      }
      const RowControls* row = FindRow(rule.group, target);
      // Target keys are looked up in the trigger's group; a target that has no row is skipped.
      if (row == nullptr) continue;
      for (QWidget* part : row->Parts()) {
        // Show rules change visibility and enable rules change enabling, for every part of the
        // row.
        if (rule.effect == RuleEffect::kShow) {
          part->setVisible(active);
        } else {
          part->setEnabled(active);
        }
      }
    }
  }
  // Format groups are set last, after all table rules.
  if (const RowControls* input = FindRow("Input", "Format")) ShowFormatGroups(kPageInput, *input);
  if (const RowControls* output = FindRow("Output", "Format")) {
    ShowFormatGroups(kPageOutput, *output);
  }
}

void PreferencesWindow::Store(const RowControls& c) {
  const PreferenceRow& row = c.row;
  const SettingKey* key = KeyOf(row);
  switch (row.kind) {
    case RowKind::kList:
      // Stores the position, not the item's code; no selection stores -1.
      SetNumber(*key, c.list->currentIndex());
      break;
    case RowKind::kFormatList: {
      const std::string extension = SelectedFormat(c);
      // If no format is selected, the setting keeps its value.
      if (!extension.empty()) TextSetting(gSettings, *key) = extension;
      break;
    }
    case RowKind::kDepthList:
      // "Auto" (index 0) and no selection both store 0.
      SetNumber(*key, c.list->currentIndex() > 0 ? c.list->currentData().toInt() : 0);
      break;
    case RowKind::kCheckBox:
      SetNumber(*key, c.check->isChecked() ? 1 : 0);
      break;
    case RowKind::kTextField:
    case RowKind::kImageFile:
      // The text is stored without tabs or line breaks, and trimmed.
      TextSetting(gSettings, *key) = CleanedLine(c.text->text().toStdString());
      break;
    case RowKind::kNumber:
      SetNumber(*key, LeadingInteger(c.text->text().toStdString()));
      if (row.companion[0] != '\0') {
        // The unit is stored as its position; with no unit selected, -1 is stored.
        SetNumber(SettingNamed(row.group, row.companion), c.unit->currentIndex());
      }
      break;
    case RowKind::kValuePair:
    case RowKind::kOffsetPair:
      // For an offset pair the spin field holds the setting's own value, not the track's.
      SetNumber(*key, c.spin->value());
      break;
    case RowKind::kGammaPair:
      // Hundredths back to the float, so 150 stores 1.5.
      FloatSetting(gSettings, *key) = static_cast<float>(c.spin->value()) / 100.0f;
      break;
    case RowKind::kColourPicker:
      // The round trip stores the colour as six upper-case digits.
      TextSetting(gSettings, *key) = HexText(ColourFromText(c.text->text().toStdString()));
      break;
    case RowKind::kRecentFonts:
      if (c.list->currentIndex() >= 0) {
        TextSetting(gSettings, *key) = c.list->currentText().toStdString();
      }
      break;
    case RowKind::kRecentColours:
      if (c.list->currentIndex() >= 0) {
        TextSetting(gSettings, *key) = c.list->currentData().toString().toStdString();
      }
      break;
    case RowKind::kDateField:
      SetNumber(*key, c.date->dateTime().toSecsSinceEpoch());
      break;
    case RowKind::kLanguage:
      TextSetting(gSettings, *key) = "en";
      break;
    case RowKind::kThemeList: {
      // "None" carries no name: the setting stays as it is.
      const std::string name = c.list->currentData().toString().toStdString();
      if (c.list->currentIndex() >= 0 && !name.empty()) TextSetting(gSettings, *key) = name;
      break;
    }
    case RowKind::kFixedList:
      break;
  }
}

void PreferencesWindow::StoreAndClose() {
  // A value typed into a spin field counts as the field reads it.
  for (const RowControls& controls : rows_) {
    if (controls.spin != nullptr) controls.spin->Normalise();
  }
  // The request is worked out before Store overwrites gSettings. A theme change wins over a size
  // change when both happen.
  int request = kNoInterfaceChange;
  if (const RowControls* size = FindRow("Interface", "UI Size")) {
    if (size->list->currentIndex() != gSettings.interface.uiSize) request = kIconSizeChanged;
  }
  if (const RowControls* theme = FindRow("Interface", "UI Theme")) {
    const std::string name = theme->list->currentData().toString().toStdString();
    if (!name.empty() && name != gSettings.interface.uiTheme) request = kIconThemeChanged;
  }
  for (const RowControls& controls : rows_) Store(controls);
  AdjustmentSettings& a = gSettings.adjustment;
  // Colour correction is on when any of brightness, contrast, gamma or invert differs from its
  // neutral value. For example, brightness 0, contrast 0, gamma 1.0 and no invert gives 0.
  a.doImageColorCorrection =
      a.imageBrightness != 0 || a.imageContrast != 0 || a.imageGamma != 1.0f || a.imageInvert != 0
          ? 1
          : 0;
  // Nothing is saved without a path. A failed save is reported, but the window still closes.
  if (!gSettings.preferencesPath.empty() &&
      !SavePreferences(gSettings, gSettings.preferencesPath)) {
    ShowSaveFailure(gSettings.preferencesPath);
  }
  // The main window applies the change before the dialog closes.
  owner_.ApplyInterfaceChanges(request);
  accept();
}

void PreferencesWindow::ResetToDefaults() {
  // Declining leaves every setting and control as it is.
  if (!AskQuestion(LookupText("Msg", "Reset to Defaults"),
                   LookupText("Msg", "Ask reset to defaults"))) {
    return;
  }
  // The main window shows the icons of the settings in force until now: those are compared
  // with the defaults.
  const InterfaceSettings before = gSettings.interface;
  // The recent output folders and files are a record of what was used, not preferences: they
  // stay.
  const FileSettings history = gSettings.file;
  // The defaults take effect at once, without OK, and are saved right away; the window then
  // closes.
  SetDefaultSettings(gSettings, /*console=*/false, PrimaryDesktopSize());
  // Puts back the file history that SetDefaultSettings replaced.
  gSettings.file = history;
  int request = kNoInterfaceChange;
  // The new interface settings are compared with the ones the main window still shows; a theme
  // change wins over a size change.
  if (before.uiTheme != gSettings.interface.uiTheme) {
    request = kIconThemeChanged;
  } else if (before.uiSize != gSettings.interface.uiSize) {
    request = kIconSizeChanged;
  }
  if (!gSettings.preferencesPath.empty() &&
      !SavePreferences(gSettings, gSettings.preferencesPath)) {
    ShowSaveFailure(gSettings.preferencesPath);
  }
  owner_.ApplyInterfaceChanges(request);
  accept();
}

// Only the controls change; the setting is written when OK calls Store.
void PreferencesWindow::PickColour(RowControls& c) {
  const Rgb current = ColourFromText(c.text->text().toStdString());
  const QColor chosen = gRequesters.colour(this, QColor(current.red, current.green, current.blue));
  // A cancelled requester returns an invalid colour.
  if (!chosen.isValid()) return;
  const Rgb colour{static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                   static_cast<uint8_t>(chosen.blue())};
  // Choosing the same colour changes nothing.
  if (colour == current) return;
  c.button->setIcon(ColourSwatch(colour, 34, 12));
  c.text->setText(QString::fromStdString(HexText(colour)));
}

void PreferencesWindow::PickRecentColour(RowControls& c) {
  const Rgb current = c.list->currentIndex() >= 0
                          ? ColourFromText(c.list->currentData().toString().toStdString())
                          : Rgb{};
  const QColor chosen = gRequesters.colour(this, QColor(current.red, current.green, current.blue));
  if (!chosen.isValid()) return;
  const Rgb colour{static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                   static_cast<uint8_t>(chosen.blue())};
  const QString hex = QString::fromStdString(HexText(colour));
  std::string& list = TextSetting(gSettings, SettingNamed(c.row.group, c.row.companion));
  bool known = false;
  // Compares parsed colours, so a stored entry in another spelling still counts as known.
  for (const std::string& field : ListFields(list))
    known = known || ColourFromText(field) == colour;
  if (!known) {
    c.list->addItem(ColourSwatch(colour, 16, 16), ColourName(colour), hex);
    // The recent list grows at once; a cancelled window keeps it.
    if (!list.empty()) list += ',';
    list += hex.toStdString();
  }
  const int match = c.list->findData(hex);
  // Selects the chosen colour, whether it was just added or already listed.
  if (match >= 0) c.list->setCurrentIndex(match);
}

void PreferencesWindow::PickFont(RowControls& c) {
  const RowControls* size = FindRow(c.row.group, "Font Size");
  const RowControls* style = FindRow(c.row.group, "Font Style");
  FontChoice initial;
  initial.family = c.list->currentText();
  // The requester starts from the Font Size field, clamped to 0..9999, and from the Font Style
  // item's code.
  initial.pointSize = size != nullptr
                          ? static_cast<int>(std::clamp<int64_t>(
                                LeadingInteger(size->text->text().toStdString()), 0, 9999))
                          : 0;
  initial.style = style != nullptr ? style->list->currentData().toInt() : 0;
  const FontChoice chosen = gRequesters.font(this, initial);
  // A cancelled requester leaves every control unchanged.
  if (!chosen.chosen) return;
  QString name = chosen.family;
  // Commas are removed because the recent list is comma-separated.
  name.remove(QLatin1Char(','));
  const std::string text = name.toStdString();
  std::string& fonts = TextSetting(gSettings, SettingNamed(c.row.group, c.row.companion));
  const std::vector<std::string> fields = ListFields(fonts);
  // Membership in the recent list is tested by exact text.
  if (std::find(fields.begin(), fields.end(), text) == fields.end()) {
    c.list->addItem(name);
    // The recent list grows at once; a cancelled window keeps it.
    if (!fonts.empty()) fonts += ',';
    fonts += text;
  }
  const int match = c.list->findText(name, Qt::MatchFixedString);
  if (match >= 0) c.list->setCurrentIndex(match);
  // The chosen size and style are written back into their own rows, which are stored on OK.
  if (size != nullptr) size->text->setText(QString::number(chosen.pointSize));
  if (style != nullptr) {
    // The style item is found by its code, such as 512 for Italic.
    const int item = style->list->findData(chosen.style);
    if (item >= 0) style->list->setCurrentIndex(item);
  }
}

void PreferencesWindow::PickWatermarkImage(RowControls& c) {
  std::string filter = LookupText("Dialog", "All Supported Files");
  // Each filter is a description followed by its patterns, all joined by bars; QtFilter converts
  // the text.
  filter += "|*.jpg;*.jpeg;*.jpe;*.jif;*.png;*.bmp;*.rle;*.dib|";
  filter += "JPEG File|*.jpg;*.jpeg;*.jpe;*.jif|";
  filter += "Portable Network Graphics|*.png|";
  filter += "Windows or OS/2 Bitmap|*.bmp;*.rle;*.dib|";
  filter += LookupText("Dialog", "All Files");
  filter += " (*.*)|*.*|";
  const QString chosen = gRequesters.openFile(this, Text("Dialog", "Select Watermark Image"),
                                              c.text->text().trimmed(), QtFilter(filter));
  // Cancelling returns empty and keeps the current text.
  if (!chosen.isEmpty()) c.text->setText(chosen);
}

PreferencesWindow* OpenPreferencesWindow(MainWindow& owner, int page) {
  auto* window = new PreferencesWindow(owner, page);
  // Closing deletes the window.
  window->setAttribute(Qt::WA_DeleteOnClose);
  // Centres the dialog on the main window.
  window->move(owner.frameGeometry().center() - window->rect().center());
  // When the dialog finishes, the main window is activated and takes the focus.
  QObject::connect(window, &QDialog::finished, &owner, [&owner] {
    owner.activateWindow();
    owner.setFocus();
  });
  // Window-modal: the main window takes no input while the preferences are open.
  window->open();
  window->activateWindow();
  // Keyboard input starts in the page list.
  window->pageList()->setFocus();
  return window;
}

}  // namespace rk
