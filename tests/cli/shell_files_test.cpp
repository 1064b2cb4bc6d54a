// The manual page and the shell completions made next to the built program: the page renders
// without a warning and names every option and format, and the completions offer what the
// option and format tables hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/option_table.h"
#include "base/text_case.h"
#include "engine/format_registry.h"
#include "settings/vocabularies.h"
#include "tests/cli/run_binary.h"
#include "tests/support/test_files.h"

namespace rk {
namespace {

// Joins `name` onto the folder that holds the built program; the completions and the manual page
// are both looked up there.
std::string BesideProgram(const std::string& name) {
  return (std::filesystem::path(test::BinaryPath()).parent_path() / name).string();
}

// The words bash offers for the command line `line`, completed at its end.
std::vector<std::string> BashOffers(const std::string& line, const std::string& workFolder) {
  // Sources the completion file, sets COMP_LINE to `line` and COMP_POINT to its length so the
  // cursor sits at the end, calls _rasterkit, then prints each COMPREPLY entry on a line of its
  // own.
  const std::string script = "source '" + BesideProgram("completions/rasterkit") +
                             "'\nCOMP_LINE='" + line +
                             "'\nCOMP_POINT=${#COMP_LINE}\n_rasterkit\n"
                             "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  const test::RunResult run = test::RunProgram("/bin/bash", {"-c", script}, workFolder);
  // A non-zero exit or any text on standard error fails the test, so a broken completion script is
  // caught even when it still yields words.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> words;
  // Empty lines are dropped: with an empty COMPREPLY, printf still prints its format once as a
  // single empty line, and this turns that into an empty vector.
  for (const std::string& word : run.outLines()) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// The lower-case words of a word option, as its setting's word list gives them.
std::vector<std::string> TableWords(const std::string& optionName) {
  // The option is looked up by its upper-case name in every place, so profile-only options are
  // found too.
  const AdvancedOption* option = FindAdvancedOption(ToUpper(optionName), OptionPlace::kEverywhere);
  EXPECT_NE(option, nullptr) << optionName;
  // An empty list here makes the caller's ASSERT_FALSE stop the test.
  if (option == nullptr) return {};
  // Compression words differ by format: the format is the first part of the option's name.
  const std::string format = optionName.substr(2, optionName.find('-', 2) - 2);
  std::vector<std::string> words;
  // The words keep the vocabulary's order, which matters because the tests compare whole vectors
  // in order.
  for (const VocabularyEntry& entry : VocabularyWords(OptionVocabulary(*option), format)) {
    words.push_back(entry.word);
  }
  return words;
}

// Sourcing the file must bind _rasterkit as a function completion for rasterkit, and `complete -p`
// must print exactly that one binding.
TEST(ShellCompletion, BashRegistersTheCompletionWhenSourced) {
  test::TempFolder work;
  const test::RunResult run = test::RunProgram(
      "/bin/bash",
      {"-c", "source '" + BesideProgram("completions/rasterkit") + "' && complete -p rasterkit"},
      work.folder());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "complete -F _rasterkit rasterkit\n");
}

class BashOptionWords : public testing::TestWithParam<const char*> {};

// Each parameter is an option name with its leading dashes; the test name drops them.
TEST_P(BashOptionWords, AreTheWordsOfTheOptionTable) {
  test::TempFolder work;
  const std::string name = GetParam();
  const std::vector<std::string> expected = TableWords(name);
  ASSERT_FALSE(expected.empty());
  // With nothing after "=", every word is offered in table order; the earlier "-q" checks that
  // other words on the line do not change the offers.
  EXPECT_EQ(BashOffers("rasterkit -q " + name + "=", work.folder()), expected);
  // Typed in upper case, with the start of a word.
  std::vector<std::string> starting;
  // Keeps the table words that share their first letter with the last word, in table order, as the
  // expected offers for that one letter.
  for (const std::string& word : expected) {
    if (word.front() == expected.back().front()) starting.push_back(word);
  }
  // The option name is typed in upper case here but must still be matched, and the offers stay the
  // lower-case table words.
  EXPECT_EQ(
      BashOffers("rasterkit " + ToUpper(name) + "=" + expected.back().substr(0, 1), work.folder()),
      starting);
}

INSTANTIATE_TEST_SUITE_P(ShellCompletion, BashOptionWords,
                         testing::Values("--png-compression", "--jpg-chroma", "--wm-text-position"),
                         [](const auto& row) {
                           // gtest names allow only letters, digits and underscores, so
                           // "--png-compression" becomes "png_compression".
                           std::string name = std::string(row.param).substr(2);
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

TEST(ShellCompletion, BashOffersFormatsAfterMinusC) {
  test::TempFolder work;
  // After -c every output format is offered in OutputFormats order, even when an input comes
  // first.
  EXPECT_EQ(BashOffers("rasterkit -i a.tga -c ", work.folder()), OutputFormats());
  // The prefix "jp" narrows the formats to the two that start with it.
  EXPECT_EQ(BashOffers("rasterkit -c jp", work.folder()), (std::vector<std::string>{"jp2", "jpg"}));
}

TEST(ShellCompletion, BashOffersFilesAfterInputAndFoldersAfterOutput) {
  test::TempFolder work;
  test::WriteFile(work / "shot.tga", "x");
  std::filesystem::create_directory(work / "shots");
  test::WriteFile(work / "more shots.tga", "x");
  // The prefix is a full path into the work folder, so the offers are full paths; it matches
  // shot.tga and shots but not "more shots.tga".
  const std::string start = work / "sho";
  EXPECT_EQ(BashOffers("rasterkit -i " + start, work.folder()),
            (std::vector<std::string>{work / "shot.tga", work / "shots"}));
  // A name with a blank is one offer.
  EXPECT_EQ(BashOffers("rasterkit -i " + (work / "more"), work.folder()),
            (std::vector<std::string>{work / "more shots.tga"}));
  EXPECT_EQ(BashOffers("rasterkit --input=" + start, work.folder()),
            (std::vector<std::string>{work / "shot.tga", work / "shots"}));
  // After -o only folders are offered, so shot.tga drops out and shots stays.
  EXPECT_EQ(BashOffers("rasterkit -i shot.tga -o " + start, work.folder()),
            (std::vector<std::string>{work / "shots"}));
}

TEST(ShellCompletion, BashOffersEveryOptionName) {
  test::TempFolder work;
  const std::vector<std::string> offered = BashOffers("rasterkit -", work.folder());
  for (const AdvancedOption& option : AdvancedOptions()) {
    // Profile-only options are not expected on the command line, so they are skipped.
    if (option.place == OptionPlace::kProfileOnly) continue;
    std::string name = ToLower(option.name);
    // Options that take a value are offered with "=" attached; flags are offered bare.
    if (option.kind != ValueKind::kFlag) name += "=";
    EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
  }
  // The short forms and their long spellings are checked by name as well.
  for (const char* name : {"-i", "-o", "-c", "--input=", "--output=", "--conversion="}) {
    EXPECT_NE(std::find(offered.begin(), offered.end(), name), offered.end()) << name;
  }
}

TEST(ShellCompletion, ZshFindsTheCompletionFunction) {
  if (!std::filesystem::exists("/usr/bin/zsh")) GTEST_SKIP() << "zsh is not installed";
  test::TempFolder work;
  const std::string folder = BesideProgram("completions");
  // -f skips the user's startup files; compinit reads the #compdef lines on fpath, so $_comps must
  // name the completion function.
  const test::RunResult run =
      test::RunProgram("/usr/bin/zsh",
                       {"-f", "-c",
                        "fpath=('" + folder +
                            "' $fpath); autoload -U compinit; compinit -u -D; "
                            "print -r -- $_comps[rasterkit]"},
                       work.folder());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "_rasterkit\n");
}

// Roff writes minus signs as "\-".
std::string RoffName(const std::string& name) {
  // "--png-compression" becomes "\-\-png\-compression".
  std::string out;
  for (char c : name) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

TEST(ManualPage, RendersWithoutWarnings) {
  test::TempFolder work;
  const std::string page = BesideProgram("rasterkit.1");
  ASSERT_TRUE(std::filesystem::is_regular_file(page));
  // -ww turns on every warning and -z throws the rendered output away, so only warnings can reach
  // standard error.
  const test::RunResult run =
      test::RunProgram("/usr/bin/groff", {"-ww", "-z", "-man", page}, work.folder());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
}

TEST(ManualPage, NamesEveryOptionWithItsWordsAndEveryFormat) {
  const std::string page = test::ReadFile(BesideProgram("rasterkit.1"));
  ASSERT_FALSE(page.empty());
  for (const AdvancedOption& option : AdvancedOptions()) {
    if (option.place == OptionPlace::kProfileOnly) continue;
    const std::string name = ToLower(option.name);
    // Each option's entry must start with ".TP" and then its name in bold on the next line.
    const size_t at = page.find(".TP\n\\fB" + RoffName(name) + "\\fR");
    ASSERT_NE(at, std::string::npos) << name;
    if (option.kind != ValueKind::kWord) continue;
    // The entry runs up to the next ".TP"; for the last entry find returns npos and substr takes
    // the rest of the page.
    const std::string entry = page.substr(at, page.find(".TP", at + 1) - at);
    for (const std::string& word : TableWords(name)) {
      EXPECT_NE(entry.find("\\fB" + RoffName(word) + "\\fR"), std::string::npos)
          << name << " " << word;
    }
  }
  for (const std::string& format : OutputFormats()) {
    // The trailing newline makes the bold tag hold exactly the format name, so a longer name that
    // starts the same way does not count.
    EXPECT_NE(page.find(".TP\n\\fB" + format + "\\fR\n"), std::string::npos) << format;
  }
  // These headings and names may appear anywhere in the page.
  for (const char* section :
       {".SH SYNOPSIS", ".SH EXIT STATUS", ".SH ENVIRONMENT", ".SH FILES", ".SH EXAMPLES",
        "RASTERKIT_FILE_TIMEOUT", "RASTERKIT_MEMORY_LIMIT_MB", "config.ini"}) {
    EXPECT_NE(page.find(section), std::string::npos) << section;
  }
}

}  // namespace
}  // namespace rk
