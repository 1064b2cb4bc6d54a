#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QModelIndex>
#include <QTreeView>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "batch/conversion_worker.h"
#include "settings/app_settings.h"
#include "tests/gui/conversion_support.h"
#include "tests/support/test_files.h"
#include "ui/file_list_model.h"

namespace rk::test {
namespace {

// What tells a kept output from a rewritten one: its bytes, its inode (a replacement is renamed
// over it) and its modification time to the nanosecond.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  long long modified = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {ReadFile(path), info.st_ino,
          static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

struct PolicyCase {
  const char* name;
  int8_t policy;
  const char* reason;  // the outcome's skip reason
  const char* mark;    // the row's text, before the output path
};

class OutputPolicy : public ConversionTest, public testing::WithParamInterface<PolicyCase> {};

// A second run into the same folder under a keeping policy writes nothing over the outputs of the
// first; the files it skips are counted and marked as skipped, never as failures, and a file
// without an output is still converted.
TEST_P(OutputPolicy, ASecondRunKeepsTheOutputsAndCountsThemAsSkipped) {
  const PolicyCase& c = GetParam();
  gSettings.advanced.outputPolicy = c.policy;
  QueueMany("in", 3);
  const std::string out = UseOutputFolder("out");
  {
    ConversionWatch first;
    Convert();
    ASSERT_EQ(first.ended().name, "Files converted: 3 of 3")
        << first.ended().failures.toStdString();
  }
  std::map<std::string, FileState> kept;
  for (const FileOutcome& outcome : LastOutcomes())
    kept[outcome.outputPath] = StateOf(outcome.outputPath);
  ASSERT_EQ(kept.size(), 3u);
  std::vector<std::string> names = EntryNames(out);

  // One more file, whose output does not exist yet: four files, so no time line while running.
  QueueMany("in", 1, "new");
  names.push_back("new000.png");
  std::sort(names.begin(), names.end());
  ConversionWatch second;
  Convert();

  const EndedWindow& ended = second.ended();
  ASSERT_TRUE(ended.seen);
  EXPECT_EQ(ended.title, "Conversion complete (4/4)");
  EXPECT_EQ(ended.name, "Files converted: 1 of 4");
  EXPECT_EQ(ended.skipped, "Files skipped: 3");
  EXPECT_FALSE(ended.timeVisible);
  // The skipped line sits where the time line would, the bar below it.
  EXPECT_EQ(ended.barPlace, QRect(10, 60, 280, 20));
  EXPECT_EQ(ended.bar, ended.barMaximum);
  EXPECT_TRUE(ended.failures.isEmpty()) << ended.failures.toStdString();
  EXPECT_EQ(Status(), "Converted 1 of 4 \u2014 0 failed, 3 skipped");

  // Nothing was written over the kept outputs, and no file came but the new one's output.
  EXPECT_EQ(EntryNames(out), names);
  for (const auto& [path, state] : kept) EXPECT_TRUE(StateOf(path) == state) << path;

  const auto& model = *static_cast<const FileListModel*>(window_->fileList()->model());
  ASSERT_EQ(LastOutcomes().size(), 4u);
  for (int row = 0; row < 4; ++row) {
    const FileOutcome& outcome = LastOutcomes()[static_cast<size_t>(row)];
    ASSERT_EQ(outcome.inputPath, Rows()[static_cast<size_t>(row)]);
    // The name's tooltip is the full path; the status tells the outcome, its tooltip why.
    const QModelIndex name = model.index(row, kNameColumn);
    const QModelIndex status = model.index(row, kStatusColumn);
    EXPECT_EQ(name.data(Qt::ToolTipRole).toString().toStdString(), outcome.inputPath);
    EXPECT_TRUE(model.FailureOf(row).empty()) << outcome.inputPath;
    if (row == 3) {
      EXPECT_TRUE(outcome.converted) << outcome.reason;
      EXPECT_TRUE(model.SkipOf(row).empty());
      EXPECT_EQ(status.data().toString(), "converted");
      EXPECT_EQ(status.data(Qt::ToolTipRole).toString().toStdString(), outcome.outputPath);
      continue;
    }
    EXPECT_TRUE(outcome.skipped) << outcome.inputPath;
    EXPECT_FALSE(outcome.converted) << outcome.inputPath;
    EXPECT_EQ(outcome.skipReason, c.reason);
    EXPECT_EQ(kept.count(outcome.outputPath), 1u) << outcome.outputPath;
    const std::string mark = c.mark + outcome.outputPath;
    EXPECT_EQ(model.SkipOf(row), mark);
    EXPECT_EQ(status.data().toString(), "skipped");
    EXPECT_EQ(status.data(Qt::ToolTipRole).toString().toStdString(), mark);
    EXPECT_EQ(status.data(Qt::DecorationRole).typeId(), QMetaType::QIcon);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Conversion, OutputPolicy,
    testing::Values(PolicyCase{"keep_existing", 1, kSkippedExists, "Skipped, the output exists: "},
                    PolicyCase{"replace_if_not_up_to_date", 2, kSkippedUpToDate,
                               "Skipped, the output is up to date: "}),
    [](const auto& p) { return std::string(p.param.name); });

// Under the default policy the same second run replaces every output and skips nothing.
TEST_F(ConversionTest, ReplacingOutputsRewritesThemAndShowsNoSkippedLine) {
  ASSERT_EQ(gSettings.advanced.outputPolicy, 0);
  QueueMany("in", 2);
  UseOutputFolder("out");
  {
    ConversionWatch first;
    Convert();
  }
  const std::string output = LastOutcomes().at(0).outputPath;
  const FileState before = StateOf(output);
  ConversionWatch second;
  Convert();
  EXPECT_EQ(second.ended().name, "Files converted: 2 of 2");
  EXPECT_TRUE(second.ended().skipped.isEmpty());
  EXPECT_EQ(Status(), "Converted 2 of 2 \u2014 0 failed, 0 skipped");
  EXPECT_NE(StateOf(output).inode, before.inode);
}

}  // namespace
}  // namespace rk::test
