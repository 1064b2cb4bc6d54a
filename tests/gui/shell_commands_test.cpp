/*
 * Checks how the program hands manuals, web pages and mail addresses to the system, and how its
 * message boxes look. The fixture swaps the shell opener for a lambda that records each QUrl, and
 * puts the previous opener back in TearDown, so tests assert on the recorded list rather than on
 * anything opening. Shortcuts and RunCommand are driven on a shown, active MainWindow.
 * WithoutALauncher instead keeps the system opener and points PATH at a temporary folder, reading
 * any fallback box through a message-box answerer. MessageBoxes checks the title, icon, buttons,
 * plain-text format and returned answer of each box helper.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "tests/support/test_files.h"
#include "ui/command_tables.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"
#include "ui/shell_open.h"

namespace rk {
namespace {

constexpr char kTitle[] = "Brightwell TGA to IMAGE 2.9";

// Records the addresses handed to the system instead of opening them.
class ShellCommands : public testing::Test {
 protected:
  // SetShellOpener returns the opener it replaces; keeping it lets TearDown restore it, so later
  // tests and suites start from the same opener.
  void SetUp() override {
    SetDefaultSettings(gSettings, false);
    LoadStringTable("");
    // Each address is appended in call order, which is why tests can index the list as opened_[0],
    // opened_[1].
    previous_ = SetShellOpener([this](const QUrl& address) {
      opened_.push_back(address);
      return true;
    });
  }
  void TearDown() override { SetShellOpener(previous_); }

  // EXPECT rather than ASSERT is used because a helper that returns a value cannot use ASSERT; key
  // clicks reach the focused widget, so the window must be active before shortcut tests send keys.
  std::unique_ptr<MainWindow> Open() {
    auto window = std::make_unique<MainWindow>(kTitle);
    window->CompleteSetUp();
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
  }

  std::vector<QUrl> opened_;
  ShellOpener previous_;
  // A fresh temporary folder per test, used as the program folder and for target paths that
  // contain a space.
  test::TempFolder temp_;
};

TEST_F(ShellCommands, F1OpensTheManualBesideTheProgram) {
  test::WriteFile(temp_ / "rasterkit.html", "<html></html>");
  auto window = Open();
  window->SetProgramFolder(temp_.folder());
  QTest::keyClick(window.get(), Qt::Key_F1);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QUrl::fromLocalFile(QString::fromStdString(temp_ / "rasterkit.html")));
}

// With no manual in the program folder, the loop passes when nothing is opened at all; anything
// that is opened must exist and must not be the missing manual.
TEST_F(ShellCommands, AMissingManualOpensNothingBeside) {
  auto window = Open();
  window->SetProgramFolder(temp_.folder());
  window->RunCommand(kCommandManual);
  // Only the installed manual may be opened, never a file that does not exist.
  for (const QUrl& address : opened_) {
    EXPECT_NE(address, QUrl::fromLocalFile(QString::fromStdString(temp_ / "rasterkit.html")));
    EXPECT_TRUE(QFileInfo::exists(address.toLocalFile()));
  }
}

// Both the decoded subject and the exact encoded form are checked: spaces in the title must be
// written as %20, not as '+'.
TEST_F(ShellCommands, FeedbackMailCarriesItsSubjectEncoded) {
  auto window = Open();
  window->RunCommand(kCommandSendFeedback);
  ASSERT_EQ(opened_.size(), 1u);
  const QUrl& mail = opened_[0];
  EXPECT_EQ(mail.scheme(), "mailto");
  EXPECT_EQ(mail.path(), "support@brightwell-software.example");
  EXPECT_EQ(QUrlQuery(mail).queryItemValue("subject", QUrl::FullyDecoded),
            "Brightwell TGA to IMAGE 2.9 Feedback");
  EXPECT_EQ(mail.toEncoded().toStdString(),
            "mailto:support@brightwell-software.example"
            "?subject=Brightwell%20TGA%20to%20IMAGE%202.9%20Feedback");
}

TEST_F(ShellCommands, HomepageIsTheProgramsSecurePage) {
  auto window = Open();
  window->RunCommand(kCommandVisitHomepage);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], QUrl("https://www.brightwell-software.example/rasterkit/"));
}

// An empty target records nothing. A web address keeps its escapes and toString shows them
// decoded. A plain path with a space becomes a file URL whose local path comes back unchanged.
TEST_F(ShellCommands, TargetsBecomeAddresses) {
  OpenWithShell("");
  EXPECT_TRUE(opened_.empty());
  OpenWithShell("https://example.invalid/a%20b");
  OpenWithShell(temp_ / "a b.html");
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0].toString(), "https://example.invalid/a b");
  EXPECT_EQ(opened_[1].toLocalFile().toStdString(), temp_ / "a b.html");
}

// The observer must see only the exit command for Ctrl+Q, and the window must be hidden
// afterwards.
TEST_F(ShellCommands, CtrlQEndsTheWindowLikeAltX) {
  auto window = Open();
  std::vector<int> run;
  window->SetCommandObserver([&run](int command) { run.push_back(command); });
  QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(run, std::vector<int>{kCommandExit});
  EXPECT_FALSE(window->isVisible());
}

// What a box showed, read through the answerer.
struct Shown {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  Qt::TextFormat format = Qt::AutoText;
};

// A PATH of one folder holding only what a row puts there: a stand-in xdg-open that succeeds,
// or nothing at all.
struct LauncherCase {
  const char* name;
  bool launcherPresent;
};

// No fixture is used here, so each test sets and restores the opener, the answerer and PATH
// itself.
class WithoutALauncher : public testing::TestWithParam<LauncherCase> {};

TEST_P(WithoutALauncher, TheManualAndAddressesAreShownInASelectableBox) {
  // Qt's offscreen platform has no desktop services: nothing ever opens there, launcher or not.
  if (GetParam().launcherPresent && QGuiApplication::platformName() == "offscreen") {
    GTEST_SKIP() << "needs a platform with desktop services (run under a display)";
  }
  LoadStringTable("");
  test::TempFolder bin;
  // The scripts exit 0 so that a launch counts as a success; owner_all gives the execute bit that
  // a PATH lookup needs.
  if (GetParam().launcherPresent) {
    test::WriteFile(bin / "xdg-open", "#!/bin/sh\nexit 0\n");
    test::WriteFile(bin / "xdg-email", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
  }
  // getenv may return null, which cannot be used to build a std::string; the old PATH is put back
  // once the targets have been opened.
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.folder().c_str(), 1);
  const ShellOpener previousOpener = SetShellOpener({});  // the system's own
  QStringList texts;
  Qt::TextInteractionFlags flags;
  // Answers every box with Ok and records its text; flags keeps only the last box's interaction
  // flags.
  const MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](QMessageBox& box) {
    texts.append(box.text());
    flags = box.textInteractionFlags();
    return static_cast<int>(QMessageBox::Ok);
  });
  test::WriteFile(bin / "rasterkit.html", "<html></html>");
  // One target of each kind: a local file, the homepage and a feedback mailto address.
  const std::string targets[] = {bin / "rasterkit.html", HomepageAddress(),
                                 FeedbackAddress("Title 2.9")};
  for (const std::string& target : targets) OpenWithShell(target);
  // The hooks and PATH are restored before any assertion, because a failing ASSERT returns early
  // and would otherwise leave them changed for later tests.
  SetMessageBoxAnswerer(previous);
  SetShellOpener(previousOpener);
  ::setenv("PATH", oldPath.c_str(), 1);

  // With a launcher on the path every open succeeds, so no box may appear.
  if (GetParam().launcherPresent) {
    EXPECT_TRUE(texts.isEmpty()) << texts.join("|").toStdString();
    return;
  }
  // Without one, each target gives one box: the first ends with a blank line and then the path,
  // and the mail box shows the mailto form.
  ASSERT_EQ(texts.size(), 3);
  EXPECT_TRUE(texts[0].startsWith("No program was found to open this.")) << texts[0].toStdString();
  EXPECT_TRUE(texts[0].endsWith("\n\n" + QString::fromStdString(targets[0])))
      << texts[0].toStdString();
  EXPECT_TRUE(texts[1].endsWith(QString::fromStdString(targets[1]))) << texts[1].toStdString();
  EXPECT_TRUE(texts[2].contains("mailto:" + QString::fromStdString(SupportMailAddress())))
      << texts[2].toStdString();
  EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
  EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByKeyboard));
}

// The test names come from each row's name field, such as none_on_the_path.
INSTANTIATE_TEST_SUITE_P(ShellCommands, WithoutALauncher,
                         testing::Values(LauncherCase{"none_on_the_path", false},
                                         LauncherCase{"xdg_open_present", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// One row per box helper: show calls it and returns its answer, which is always false for boxes
// that only inform.
struct BoxCase {
  const char* name;
  std::function<bool()> show;  // true for the boxes that ask
  const char* title;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
};

TEST(MessageBoxes, ShowTheirTitlesIconsAndButtons) {
  LoadStringTable("");
  // A CRLF pair and a tag: every box must show the text without the CR and keep the tag literal,
  // since the format must be Qt::PlainText.
  const std::string text = "first\r\nsecond <b>";
  const BoxCase cases[] = {
      {"warning",
       [&] {
         ShowWarning(text);
         return false;
       },
       "Warning", QMessageBox::Warning, QMessageBox::Ok},
      {"information",
       [&] {
         ShowInformation("Done", text);
         return false;
       },
       "Done", QMessageBox::Information, QMessageBox::Ok},
      {"error",
       [&] {
         ShowError(text);
         return false;
       },
       "Error", QMessageBox::Critical, QMessageBox::Ok},
      {"question", [&] { return AskQuestion("Stop?", text); }, "Stop?", QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No},
      {"ask warning", [&] { return AskWarning(text); }, "Warning", QMessageBox::Warning,
       QMessageBox::Yes | QMessageBox::No},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each box is answered Yes and then No; only boxes with a Yes button may return true, and only
    // for Yes.
    for (const QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
      Shown shown;
      // The answerer is replaced for each answer, and the previous one is restored before the
      // expectations run.
      MessageBoxAnswerer previous = SetMessageBoxAnswerer([&](QMessageBox& box) {
        shown = {box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                 box.textFormat()};
        return static_cast<int>(answer);
      });
      const bool yes = c.show();
      SetMessageBoxAnswerer(previous);
      EXPECT_EQ(shown.title, c.title);
      EXPECT_EQ(shown.text, "first\nsecond <b>");
      EXPECT_EQ(shown.format, Qt::PlainText);
      EXPECT_EQ(shown.icon, c.icon);
      EXPECT_EQ(shown.buttons, c.buttons);
      const bool asks = c.buttons.testFlag(QMessageBox::Yes);
      EXPECT_EQ(yes, asks && answer == QMessageBox::Yes);
    }
  }
}

}  // namespace
}  // namespace rk
