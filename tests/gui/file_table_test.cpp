#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/conversion_worker.h"
#include "batch/file_queue.h"
#include "batch/input_collection.h"
#include "engine/targa/targa_check.h"
#include "settings/app_settings.h"
#include "tests/gui/conversion_support.h"
#include "tests/gui/file_list_support.h"
#include "ui/add_chooser.h"
#include "ui/command_tables.h"
#include "ui/file_facts.h"
#include "ui/file_list.h"
#include "ui/file_list_model.h"
#include "ui/list_columns.h"
#include "ui/natural_order.h"

namespace rk::test {
namespace {

namespace fs = std::filesystem;

// A Targa file: the 18-byte header of `type` and `depth`, then `body` (colour map and pixels).
std::string Targa(uint8_t type, uint8_t depth, unsigned width, unsigned height,
                  const std::string& body, uint8_t descriptor = 0) {
  std::string bytes(18, '\0');
  bytes[2] = static_cast<char>(type);
  bytes[12] = static_cast<char>(width & 0xFF);
  bytes[13] = static_cast<char>(width >> 8);
  bytes[14] = static_cast<char>(height & 0xFF);
  bytes[15] = static_cast<char>(height >> 8);
  bytes[16] = static_cast<char>(depth);
  bytes[17] = static_cast<char>(descriptor);
  return bytes + body;
}

// The table of the test's window.
class FileTable : public FileListTest {
 protected:
  FileListModel& Model() const { return window_->files().model(); }
  QTreeView& View() const { return *window_->fileList(); }
  QString Cell(int row, int column, int role = Qt::DisplayRole) const {
    return Model().index(row, column).data(role).toString();
  }
  // The shown row whose name is `name`; -1 when none.
  int RowNamed(const QString& name) const {
    for (int row = 0; row < Model().rowCount(); ++row) {
      if (Cell(row, kNameColumn) == name) return row;
    }
    return -1;
  }
  std::vector<std::string> ShownNames() const {
    std::vector<std::string> names;
    for (int row = 0; row < Model().rowCount(); ++row)
      names.push_back(Cell(row, kNameColumn).toStdString());
    return names;
  }
  QString Summary() const { return window_->findChild<QLabel*>("listSummary")->text(); }
  void Copy(const std::string& data, const std::string& relative) {
    fs::create_directories(fs::path(temp_ / relative).parent_path());
    fs::copy_file(DataPath(data), temp_ / relative);
  }
  // Imports the folder `relative` as Add Input Folder does, and waits for every file's facts.
  void ImportFolder(const std::string& relative) {
    folder_ = QString::fromStdString(temp_ / relative);
    ASSERT_TRUE(AddFolderDialog(window_->files()));
    WaitForFacts();
  }
};

struct KindCase {
  const char* data;    // the file under tests/data, or "" for one written here
  const char* placed;  // where it is put under the imported folder
  const char* folder;
  const char* size;
  const char* dimensions;
  const char* depth;
};

// One file of each Targa kind the converter reads, from real files where we have them; the
// fixtures written below carry what those lack.
// clang-format off
const KindCase kKinds[] = {
    {"tga-external/ftrvxmtrx-tga/rgb24_top_left.tga",         "rgb24.tga",                  "",          "12.0 KiB", "64 \u00d7 64", "24-bit"},
    {"tga-external/ftrvxmtrx-tga/rgb32_bottom_left.tga",      "rgb32.tga",                  "",          "16.0 KiB", "64 \u00d7 64", "32-bit, alpha"},
    {"tga-external/ftrvxmtrx-tga/rgb24_bottom_left_rle.tga",  "kinds/rgb24_rle.tga",        "kinds",     "915 B",    "64 \u00d7 64", "24-bit, RLE"},
    {"tga-external/ftrvxmtrx-tga/rgb32_top_left_rle.tga",     "kinds/rgb32_rle.tga",        "kinds",     "1.6 KiB",  "64 \u00d7 64", "32-bit, alpha, RLE"},
    {"tga-external/ftrvxmtrx-tga/monochrome8_bottom_left.tga", "kinds/grey/grey8.tga",      "kinds/grey", "4.0 KiB", "64 \u00d7 64", "8-bit grey"},
    {"tga-external/ftrvxmtrx-tga/monochrome8_bottom_left_rle.tga", "kinds/grey/grey8_rle.tga", "kinds/grey", "2.9 KiB", "64 \u00d7 64", "8-bit grey, RLE"},
    {"tga-external/ftrvxmtrx-tga/rgb24_top_left_colormap.tga", "kinds/map24.tga",           "kinds",     "4.1 KiB",  "64 \u00d7 64", "8-bit colour map"},
    {"tga-external/ftrvxmtrx-tga/rgb32_top_left_rle_colormap.tga", "kinds/map32_rle.tga",   "kinds",     "861 B",    "64 \u00d7 64", "8-bit colour map, alpha, RLE"},
    {"",                                                      "grey16.tga",                 "",          "22 B",     "2 \u00d7 1",   "16-bit grey, alpha"},
    {"",                                                      "rgb16.tga",                  "",          "24 B",     "3 \u00d7 1",   "16-bit"},
};
// clang-format on

TEST_F(FileTable, EachKindShowsItsFactsAndRefusedFilesTheirReason) {
  for (const KindCase& c : kKinds) {
    if (c.data[0] != '\0') Copy(c.data, "in/" + std::string(c.placed));
  }
  // Grey with alpha, 2 x 1; 16-bit true colour whose attribute bit a conversion does not keep.
  WriteFile(temp_ / "in/grey16.tga", Targa(3, 16, 2, 1, std::string(4, '\x80'), 8));
  WriteFile(temp_ / "in/rgb16.tga", Targa(2, 16, 3, 1, std::string(6, '\x7f'), 1));
  // Refused: a hostile file, a header cut short and an empty file found in the folder.
  Copy("tga-hostile/rle_idlen_past_eof.tga", "in/bad/hostile.tga");
  WriteFile(temp_ / "in/bad/short.tga", std::string(10, '\x02'));
  WriteFile(temp_ / "in/bad/empty.tga", "");
  ImportFolder("in");
  ASSERT_EQ(Model().rowCount(), static_cast<int>(std::size(kKinds)) + 3);

  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.placed);
    const QString name = QString::fromStdString(fs::path(c.placed).filename().string());
    const int row = RowNamed(name);
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(row, kNameColumn, Qt::ToolTipRole).toStdString(),
              temp_ / ("in/" + std::string(c.placed)));
    EXPECT_EQ(Cell(row, kFolderColumn), c.folder);
    EXPECT_EQ(Cell(row, kSizeColumn), QString::fromUtf8(c.size));
    EXPECT_EQ(Cell(row, kDimensionsColumn), QString::fromUtf8(c.dimensions));
    EXPECT_EQ(Cell(row, kDepthColumn), c.depth);
    EXPECT_EQ(Cell(row, kStatusColumn), "queued");
    EXPECT_FALSE(Model().index(row, kStatusColumn).data(Qt::ToolTipRole).isValid());
  }
  // A refused file says why at once, in the check's own words, with the warning mark; what is
  // not known of it stays empty.
  for (const char* bad : {"hostile.tga", "short.tga", "empty.tga"}) {
    SCOPED_TRACE(bad);
    const int row = RowNamed(bad);
    ASSERT_GE(row, 0);
    std::string reason;
    ASSERT_FALSE(CheckTargaFile(temp_ / ("in/bad/" + std::string(bad)), reason));
    const QString status = QString::fromStdString("refused: " + reason);
    EXPECT_EQ(Cell(row, kStatusColumn), status);
    EXPECT_EQ(Cell(row, kStatusColumn, Qt::ToolTipRole), status);
    EXPECT_EQ(Model().index(row, kStatusColumn).data(Qt::DecorationRole).typeId(),
              QMetaType::QIcon);
    EXPECT_EQ(Cell(row, kFolderColumn), "bad");
    EXPECT_TRUE(Cell(row, kDimensionsColumn).isEmpty());
    EXPECT_TRUE(Cell(row, kDepthColumn).isEmpty());
  }
  EXPECT_EQ(Cell(RowNamed("empty.tga"), kStatusColumn), "refused: the file is empty");
  EXPECT_EQ(Cell(RowNamed("empty.tga"), kSizeColumn), "0 B");
  // Files that pass carry a blank of the mark's size, so that the statuses line up.
  EXPECT_EQ(Model().index(RowNamed("rgb24.tga"), kStatusColumn).data(Qt::DecorationRole).typeId(),
            QMetaType::QPixmap);

  int64_t bytes = 0;
  for (const std::string& path : Rows()) bytes += static_cast<int64_t>(fs::file_size(path));
  EXPECT_EQ(Summary().toStdString(), "13 files (" + SizeText(bytes) + ")");
  // One file is one file; none shows nothing.
  window_->RunCommand(kCommandNew);
  EXPECT_EQ(Summary(), "");
  files_ = {QString::fromStdString(temp_ / "in/rgb16.tga")};
  AddFilesDialog(window_->files());
  WaitForFacts();
  EXPECT_EQ(Summary(), "1 file (24 B)");
  EXPECT_EQ(Cell(0, kFolderColumn), "");  // added by itself
}

struct SizeCase {
  int64_t bytes;
  const char* text;
};

TEST(FileFacts, SizesReadInBinaryUnitsWithOneDecimal) {
  for (const SizeCase& c :
       {SizeCase{-1, ""}, SizeCase{0, "0 B"}, SizeCase{1023, "1023 B"}, SizeCase{1024, "1.0 KiB"},
        SizeCase{1536, "1.5 KiB"}, SizeCase{1048575, "1.0 MiB"}, SizeCase{1048524, "1023.9 KiB"},
        SizeCase{5LL << 30, "5.0 GiB"}}) {
    EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
  }
}

struct OrderCase {
  const char* a;
  const char* b;
  int want;
};

TEST(NaturalOrder, ReadsNumbersAsNumbersAndIgnoresLetterCase) {
  // clang-format off
  for (const OrderCase& c : {
           OrderCase{"a2.tga",    "a10.tga",   -1},
           OrderCase{"a10.tga",   "a2.tga",     1},
           OrderCase{"A1.tga",    "a2.tga",    -1},   // case does not decide before the number
           OrderCase{"b.tga",     "A.tga",      1},
           OrderCase{"x9y",       "x10",       -1},
           OrderCase{"img007",    "img7",      -1},   // same number: the bytes decide, for a total order
           OrderCase{"img7",      "img007",     1},
           OrderCase{"A",         "a",         -1},
           OrderCase{"a",         "a",          0},
           OrderCase{"a",         "a0",        -1},
           OrderCase{"99999999999999999999", "100000000000000000000", -1},  // beyond 64 bits
           OrderCase{"frame_2_of_10", "frame_10_of_2", -1},
       }) {
    // clang-format on
    EXPECT_EQ(NaturalCompare(c.a, c.b), c.want) << c.a << " vs " << c.b;
  }
}

// Five files that each column orders differently.
class FileTableSorting : public FileTable {
 protected:
  void SetUp() override {
    FileTable::SetUp();
    WriteFile(temp_ / "s/a10.tga", UncompressedTarga(3, 1, std::string(9, '\x10')));       // 27 B
    WriteFile(temp_ / "s/B1.tga", Targa(10, 24, 2, 2, '\x03' + std::string(12, '\x20')));  // 31 B
    WriteFile(temp_ / "s/c.tga", std::string(40, '\xee'));                         // refused
    WriteFile(temp_ / "s/x2/a2.tga", Targa(2, 32, 1, 1, std::string(4, '\x30')));  // 22 B
    WriteFile(temp_ / "s/x10/a1.tga", Targa(3, 8, 5, 1, std::string(5, '\x40')));  // 23 B
    ImportFolder("s");
    ASSERT_EQ(Model().rowCount(), 5);
    // The import's progress window has closed; the list commands want the window active.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
};

struct SortCase {
  const char* name;
  int column;
  Qt::SortOrder order;
  // Shown top to bottom; empty for the queued files in the order of adding, then c.tga.
  std::vector<std::string> names;
};

class SortColumns : public FileTableSorting, public testing::WithParamInterface<SortCase> {};

TEST_P(SortColumns, OrderTheRowsAndTheOrderOfAddingComesBack) {
  const SortCase& c = GetParam();
  const std::vector<std::string> added = Rows();
  ASSERT_EQ(added, QueuedPaths());
  std::vector<std::string> want = c.names;
  if (want.empty()) {
    for (const std::string& path : added) {
      if (fs::path(path).filename() != "c.tga") want.push_back(fs::path(path).filename());
    }
    want.push_back("c.tga");
  }
  View().sortByColumn(c.column, c.order);
  EXPECT_EQ(ShownNames(), want);
  EXPECT_EQ(View().header()->sortIndicatorSection(), c.column);
  // The queue, which a conversion walks, keeps the order of adding.
  EXPECT_EQ(QueuedPaths(), added);
  View().sortByColumn(-1, Qt::AscendingOrder);
  EXPECT_EQ(Rows(), added);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(FileTable, SortColumns, testing::Values(
    SortCase{"name",            kNameColumn,       Qt::AscendingOrder,  {"a1.tga", "a2.tga", "a10.tga", "B1.tga", "c.tga"}},
    SortCase{"name_descending", kNameColumn,       Qt::DescendingOrder, {"c.tga", "B1.tga", "a10.tga", "a2.tga", "a1.tga"}},
    SortCase{"folder",          kFolderColumn,     Qt::AscendingOrder,  {"a10.tga", "B1.tga", "c.tga", "a2.tga", "a1.tga"}},
    SortCase{"size",            kSizeColumn,       Qt::AscendingOrder,  {"a2.tga", "a1.tga", "a10.tga", "B1.tga", "c.tga"}},
    SortCase{"size_descending", kSizeColumn,       Qt::DescendingOrder, {"c.tga", "B1.tga", "a10.tga", "a1.tga", "a2.tga"}},
    SortCase{"dimensions",      kDimensionsColumn, Qt::AscendingOrder,  {"c.tga", "a2.tga", "a10.tga", "B1.tga", "a1.tga"}},
    SortCase{"depth",           kDepthColumn,      Qt::AscendingOrder,  {"c.tga", "a1.tga", "a10.tga", "B1.tga", "a2.tga"}},
    // Equal statuses keep the order of adding.
    SortCase{"status",          kStatusColumn,     Qt::AscendingOrder,  {}}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST_F(FileTableSorting, TitleClicksSortUpDownAndBackAndNewRowsTakeTheirPlace) {
  const std::vector<std::string> added = Rows();
  QHeaderView& header = *View().header();
  const auto click = [&header](int column) {
    const QPoint middle(header.sectionViewportPosition(column) + header.sectionSize(column) / 2,
                        header.height() / 2);
    QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::NoModifier, middle);
  };
  click(kSizeColumn);
  EXPECT_EQ(ShownNames(),
            (std::vector<std::string>{"a2.tga", "a1.tga", "a10.tga", "B1.tga", "c.tga"}));
  click(kSizeColumn);
  EXPECT_EQ(ShownNames().front(), "c.tga");
  click(kSizeColumn);
  EXPECT_EQ(header.sortIndicatorSection(), -1);
  EXPECT_EQ(Rows(), added);

  // Sorted by name, files added later go to their places, whether their facts are known or not.
  click(kNameColumn);
  WriteFile(temp_ / "t/a3.tga", UncompressedTarga(10, 10, std::string(300, '\x05')));
  WriteFile(temp_ / "t/a11.tga", UncompressedTarga(1, 1, "\x01\x02\x03"));
  files_ = {QString::fromStdString(temp_ / "t/a11.tga"),
            QString::fromStdString(temp_ / "t/a3.tga")};
  AddFilesDialog(window_->files());
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"a1.tga", "a2.tga", "a3.tga", "a10.tga",
                                                    "a11.tga", "B1.tga", "c.tga"}));
  // Sorted by size, facts that arrive move their rows.
  View().sortByColumn(kSizeColumn, Qt::DescendingOrder);
  WaitForFacts();
  EXPECT_EQ(ShownNames().front(), "a3.tga");  // 318 B
  EXPECT_EQ(ShownNames().back(), "a11.tga");  // 21 B
}

TEST_F(FileTableSorting, DeleteAndCopyActOnTheRowsAsShown) {
  View().sortByColumn(kSizeColumn, Qt::DescendingOrder);
  Select({0, 1});  // c and B1, the two largest
  RunListCommand(kCommandCopy);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            temp_ / "s/c.tga" + "\n" + temp_ / "s/B1.tga");
  RunListCommand(kCommandDelete);
  EXPECT_EQ(ShownNames(), (std::vector<std::string>{"a10.tga", "a1.tga", "a2.tga"}));
  std::vector<std::string> queued = QueuedPaths();
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(queued, (std::vector<std::string>{temp_ / "s/a10.tga", temp_ / "s/x10/a1.tga",
                                              temp_ / "s/x2/a2.tga"}));
  EXPECT_EQ(View().currentIndex().row(), 0);
  EXPECT_EQ(Summary(), "3 files (72 B)");
}

TEST_F(FileTable, AtTheSmallestWindowTheNameIsCutInTheMiddleAndWiderTheColumnsFillTheList) {
  window_->resize(510, 330);
  const std::string name = "hero_000_rgb_rle_diffuse_albedo_final_v12_with_a_long_tail.tga";
  const std::string folder = "assets/characters/";
  files_ = {QString::fromStdString(Tga(folder + name))};
  AddFilesDialog(window_->files());
  WaitForFacts();
  window_->files().columns().Fit();
  QCoreApplication::processEvents();
  // The smallest window's list holds the six columns without scrolling sideways, the name
  // taking more than its share; a depth column the user has widened (as a drag of its edge
  // does) makes the other columns take the rest.
  EXPECT_EQ(View().header()->length(), View().viewport()->width());
  EXPECT_GT(View().columnWidth(kNameColumn), window_->files().columns().NameMinimum());
  View().header()->resizeSection(kDepthColumn, 180);
  window_->files().columns().Fit();
  QCoreApplication::processEvents();

  const QHeaderView& header = *View().header();
  const QFontMetrics metrics(View().font());
  const int visible = View().viewport()->width();
  // The other columns would leave the name almost nothing: it keeps its share, cut in the
  // middle, and the table scrolls sideways; no strip is left beside the columns.
  const int nameWidth = View().columnWidth(kNameColumn);
  EXPECT_EQ(nameWidth, window_->files().columns().NameMinimum());
  EXPECT_GE(nameWidth, visible * 2 / 5);
  EXPECT_LT(nameWidth, metrics.horizontalAdvance(QString::fromStdString(name)));
  EXPECT_GE(header.length(), visible);
  EXPECT_EQ(View().textElideMode(), Qt::ElideMiddle);
  EXPECT_EQ(View().itemDelegateForColumn(kNameColumn), nullptr);  // the view's: in the middle
  EXPECT_EQ(Cell(0, kNameColumn, Qt::ToolTipRole).toStdString(), temp_ / (folder + name));
  // The other columns show their whole text.
  for (int column = kFolderColumn; column < kFileColumnCount; ++column) {
    EXPECT_GE(View().columnWidth(column), metrics.horizontalAdvance(Cell(0, column))) << column;
  }

  // Wider, the name takes exactly what the others leave.
  window_->resize(1000, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(header.length(), View().viewport()->width());
  EXPECT_GT(View().columnWidth(kNameColumn), nameWidth);
  window_->resize(510, 330);
  QCoreApplication::processEvents();
  EXPECT_EQ(View().columnWidth(kNameColumn), nameWidth);
}

TEST_F(FileTable, AColumnTheUserSizedKeepsItsWidthAcrossWindowsUntilItsEdgeIsDoubleClicked) {
  QHeaderView& header = *View().header();
  header.resizeSection(kSizeColumn, 123);  // as a drag of its edge does
  EXPECT_EQ(gSettings.window.listColumns, "0,123,0,0,0");

  window_.reset();
  window_ = std::make_unique<MainWindow>("Brightwell TGA to IMAGE 2.9");
  window_->CompleteSetUp();
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  files_ = {QString::fromStdString(Tga("a.tga"))};
  AddFilesDialog(window_->files());
  WaitForFacts();
  window_->files().columns().Fit();
  EXPECT_EQ(View().columnWidth(kSizeColumn), 123);

  emit View().header()->sectionHandleDoubleClicked(kSizeColumn);
  EXPECT_EQ(gSettings.window.listColumns, "0,0,0,0,0");
  EXPECT_NE(View().columnWidth(kSizeColumn), 123);
  EXPECT_GE(View().columnWidth(kSizeColumn), QFontMetrics(View().font()).horizontalAdvance("21 B"));
}

struct WidthsCase {
  const char* text;
  std::array<int, kFileColumnCount> widths;
};

TEST(ListColumns, StoredWidthsReadBackAndDamagedValuesFitTheirColumn) {
  // clang-format off
  for (const WidthsCase& c : {
           WidthsCase{"",                      {0, 0, 0, 0, 0, 0}},
           WidthsCase{"0,90,0,0,0",            {0, 0, 90, 0, 0, 0}},
           WidthsCase{"10,20,30,40,50",        {0, 10, 20, 30, 40, 50}},
           WidthsCase{"10,20",                 {0, 10, 20, 0, 0, 0}},
           WidthsCase{"x,-5,99999,7.5, 8,60,70", {0, 0, 0, 0, 0, 0}},
       }) {
    // clang-format on
    EXPECT_EQ(ColumnWidthsFromText(c.text), c.widths) << c.text;
  }
  EXPECT_EQ(ColumnWidthsText({0, 10, 0, 30, 0, 50}), "10,0,30,0,50");
}

TEST_F(ConversionTest, AfterABatchTheStatusShowsEachFilesOutcomeUntilTheListChanges) {
  gSettings.advanced.outputPolicy = 1;  // keep existing outputs: a second run skips
  QueueMany("in", 2, "kept");
  UseOutputFolder("out");
  {
    ConversionWatch first;
    Convert();
  }
  WriteFile(temp_ / "in/broken.tga", std::string(64, '\xee'));
  ASSERT_TRUE(AddInputFile(temp_ / "in/broken.tga"));
  QueueMany("in", 1, "new");
  WaitForFacts();
  auto& model = window_->files().model();
  const auto status = [&model](const std::string& path, int role = Qt::DisplayRole) {
    const std::vector<std::string> rows = model.Rows();
    const auto at = std::find(rows.begin(), rows.end(), path);
    EXPECT_NE(at, rows.end()) << path;
    return model.index(static_cast<int>(at - rows.begin()), kStatusColumn).data(role);
  };
  const std::string broken = temp_ / "in/broken.tga";
  EXPECT_TRUE(status(broken).toString().startsWith("refused: "))
      << status(broken).toString().toStdString();
  EXPECT_EQ(status(temp_ / "in/kept000.tga").toString(), "queued");  // the first batch's marks went
  const QString sizes = window_->findChild<QLabel*>("listSummary")->text();

  ConversionWatch second;
  Convert();
  EXPECT_EQ(status(temp_ / "in/kept000.tga").toString(), "skipped");
  EXPECT_TRUE(status(temp_ / "in/kept000.tga", Qt::ToolTipRole)
                  .toString()
                  .startsWith("Skipped, the output exists: "));
  EXPECT_EQ(status(temp_ / "in/new000.tga").toString(), "converted");
  const auto written = std::find_if(
      LastOutcomes().begin(), LastOutcomes().end(),
      [this](const FileOutcome& outcome) { return outcome.inputPath == temp_ / "in/new000.tga"; });
  ASSERT_NE(written, LastOutcomes().end());
  EXPECT_EQ(status(temp_ / "in/new000.tga", Qt::ToolTipRole).toString().toStdString(),
            written->outputPath);
  EXPECT_EQ(status(broken).toString(), "failed");
  EXPECT_EQ(status(broken, Qt::ToolTipRole).toString().toStdString(), model.FailureOf(2));
  EXPECT_FALSE(model.FailureOf(2).empty());
  EXPECT_EQ(status(broken, Qt::DecorationRole).typeId(), QMetaType::QIcon);
  // The counts are told once, in the status text; the summary keeps to the files.
  const QLabel& summary = *window_->findChild<QLabel*>("listSummary");
  const QString result = "Converted 1 of 4 \u2014 1 failed, 2 skipped";
  EXPECT_EQ(summary.text(), sizes);
  EXPECT_EQ(Status(), result);
  // Sorting by status groups them; the result stands until the rows change.
  window_->fileList()->sortByColumn(kStatusColumn, Qt::AscendingOrder);
  EXPECT_EQ(model.index(3, kStatusColumn).data().toString(), "failed");
  EXPECT_EQ(summary.text(), sizes);
  EXPECT_EQ(Status(), result);
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  Select({0});
  RunListCommand(kCommandDelete);
  EXPECT_EQ(summary.text().contains("converted"), false) << summary.text().toStdString();
  EXPECT_EQ(summary.text().left(8), "3 files ");
  EXPECT_TRUE(status(broken).toString().startsWith("refused: "));
}

}  // namespace
}  // namespace rk::test
