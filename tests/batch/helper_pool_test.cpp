#include "batch/helper_pool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "batch/conversion_helper.h"
#include "engine/conversion_job.h"
#include "engine/pipeline.h"
#include "settings/app_settings.h"
#include "tests/support/test_support.h"

namespace rk {
namespace {

// The built program, started in its helper mode the way a batch starts it.
std::string HelperProgram() { return RK_BINARY_PATH; }

namespace fs = std::filesystem;

// Quotes `text` for the shell.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool ProcessExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

class HelperPoolTest : public testing::Test {
 protected:
  void SetUp() override {
    InitialiseImageLibraries();
    SetDefaultSettings(gSettings, true);
    StartBatch(gJob, "png", output_.folder());
    batch_ = EncodeBatch(CaptureBatch(gSettings, gJob, true));
    launch_.program = HelperProgram();
    launch_.fileTimeoutSeconds = 20;  // only a safety net: no test here should reach it
    launch_.stopGrace = std::chrono::milliseconds(200);
  }

  // A request for `name`, a pattern Targa written into the input folder, with the temporary
  // file the batch would have reserved for it.
  HelperRequest RequestFor(const std::string& name) {
    HelperRequest request;
    request.inputPath = input_ / name;
    FIBITMAP* image = test::MakePatternImage(8, 6, 24);
    test::SaveTarga(image, request.inputPath);
    FreeImage_Unload(image);
    request.temporaryPath = output_ / ("rasterkittemp" + name + ".png");
    test::WriteFile(request.temporaryPath, "");
    return request;
  }

  // A stand-in helper: on its first start it reads the batch and the start of the first
  // request, then does `misbehaviour` (shell commands); every later start is the real helper.
  void UseFakeHelperFirst(const std::string& misbehaviour) {
    const std::string script = scripts_ / "helper.sh";
    const std::string mark = scripts_ / "started-once";
    test::WriteFile(script,
                    "#!/bin/sh\n"
                    "if [ ! -e " +
                        Quoted(mark) +
                        " ]; then\n"
                        "  : > " +
                        Quoted(mark) +
                        "\n"
                        "  dd bs=1 count=" +
                        std::to_string(batch_.size()) +
                        " status=none > /dev/null\n"
                        "  dd bs=1 count=4 status=none > /dev/null\n"
                        "  " +
                        misbehaviour +
                        "\n"
                        "fi\n"
                        "exec " +
                        Quoted(HelperProgram()) + " \"$@\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    launch_.program = script;
  }

  // Bytes the fake helper sends as its answer, from a file.
  std::string AnswerFile(const std::string& bytes) {
    const std::string path = scripts_ / "answer";
    test::WriteFile(path, bytes);
    return path;
  }

  test::TempFolder input_;
  test::TempFolder output_;
  test::TempFolder scripts_;
  std::string batch_;
  HelperLaunch launch_;
};

TEST_F(HelperPoolTest, TheRealHelperConvertsFileAfterFileIntoTheReservedTemporaryFile) {
  // The helper ends by itself once its input is closed; on a loaded machine under a sanitizer
  // that takes longer than the fixture's short grace.
  launch_.stopGrace = std::chrono::milliseconds(5000);
  HelperProcess helper(launch_, batch_);
  for (const char* name : {"a.tga", "b.tga"}) {
    const HelperRequest request = RequestFor(name);
    HelperResult result;
    helper.Convert(request, result);
    EXPECT_TRUE(result.converted) << result.failureReason;
    EXPECT_EQ(result.outputPath, output_ / (fs::path(name).stem().string() + ".png"));
    EXPECT_EQ(result.outputWidth, 8);
    EXPECT_EQ(result.sourceDepth, 24);
    EXPECT_GT(fs::file_size(request.temporaryPath), 0u);
    EXPECT_FALSE(fs::exists(result.outputPath)) << "the batch renames, not the helper";
  }
  const pid_t pid = helper.Pid();
  EXPECT_EQ(helper.Stop(), "decoder helper ended unexpectedly (exit code 0)");
  EXPECT_FALSE(ProcessExists(pid));
}

// Helpers that are copies of this process (no program started): each converts, and each ends by
// itself when its input is closed, although a second copy was made while the first one's pipes
// were open — a copy keeps none of the descriptors of this process but its own pipes.
TEST_F(HelperPoolTest, CopiesOfThisProcessConvertAndEndWhenTheirInputEnds) {
  launch_.program = "/proc/self/exe";
  launch_.runHere = RunConversionHelper;
  launch_.stopGrace = std::chrono::milliseconds(5000);
  HelperProcess first(launch_, batch_);
  HelperProcess second(launch_, batch_);
  std::string error;
  ASSERT_TRUE(first.Start(error)) << error;
  ASSERT_TRUE(second.Start(error)) << error;
  for (HelperProcess* helper : {&first, &second}) {
    const HelperRequest request = RequestFor(std::to_string(helper->Pid()) + ".tga");
    HelperResult result;
    helper->Convert(request, result);
    EXPECT_TRUE(result.converted) << result.failureReason;
    EXPECT_GT(fs::file_size(request.temporaryPath), 0u);
  }
  // A helper still running at the end of the grace is killed: "decoder crashed (signal 9)".
  EXPECT_EQ(first.Stop(), "decoder helper ended unexpectedly (exit code 0)");
  EXPECT_EQ(second.Stop(), "decoder helper ended unexpectedly (exit code 0)");
}

struct MisbehaviourCase {
  const char* name;
  std::string answer;      // what the fake helper sends, empty for nothing
  const char* afterwards;  // what it does then
  int timeoutSeconds;      // the file's limit
  std::string wantReason;
};

std::string Field(const std::string& text) {
  MessageWriter out;
  out.Text(text);
  return out.Bytes();
}

class HelperMisbehaving : public HelperPoolTest,
                          public testing::WithParamInterface<MisbehaviourCase> {};

// The file in flight fails with a reason, the helper is replaced, and the next file converts.
TEST_P(HelperMisbehaving, FailsThatFileAndTheNextOneConverts) {
  const MisbehaviourCase& c = GetParam();
  std::string commands = c.afterwards;
  if (!c.answer.empty()) commands = "cat " + Quoted(AnswerFile(c.answer)) + "; " + commands;
  UseFakeHelperFirst(commands);
  launch_.fileTimeoutSeconds = c.timeoutSeconds;
  HelperProcess helper(launch_, batch_);

  HelperResult result;
  helper.Convert(RequestFor("bad.tga"), result);
  const pid_t first = helper.Pid();
  EXPECT_FALSE(result.converted);
  EXPECT_EQ(result.failureReason, c.wantReason);
  EXPECT_TRUE(result.outputPath.empty());

  const HelperRequest next = RequestFor("good.tga");
  helper.Convert(next, result);
  EXPECT_TRUE(result.converted) << result.failureReason;
  EXPECT_EQ(result.outputPath, output_ / "good.png");
  EXPECT_GT(fs::file_size(next.temporaryPath), 0u);
  EXPECT_EQ(helper.Pid(), first) << "the replacement was started right after the failure";
  helper.Stop();
}

const std::string kWellFramedStart = Field("1") + Field("/out/a.png") + Field("");

INSTANTIATE_TEST_SUITE_P(
    HelperPool, HelperMisbehaving,
    testing::Values(
        MisbehaviourCase{"sends_text_instead_of_an_answer", "garbage, not an answer\n",
                         "exec sleep 600", 20, "the decoder helper sent a garbled answer"},
        MisbehaviourCase{"sends_a_number_that_is_not_one",
                         kWellFramedStart + Field("24x") + Field("24") + Field("8") + Field("6") +
                             Field("8") + Field("6") + Field("24") + Field("0"),
                         "exec sleep 600", 20, "the decoder helper sent a garbled answer"},
        MisbehaviourCase{"sends_a_bad_warning_count",
                         kWellFramedStart + Field("24") + Field("24") + Field("8") + Field("6") +
                             Field("8") + Field("6") + Field("24") + Field("1000"),
                         "exec sleep 600", 20, "the decoder helper sent a garbled answer"},
        MisbehaviourCase{"sends_more_than_one_answer",
                         kWellFramedStart + Field("24") + Field("24") + Field("8") + Field("6") +
                             Field("8") + Field("6") + Field("24") + Field("0") + Field("1"),
                         "exec sleep 600", 20, "the decoder helper sent a garbled answer"},
        MisbehaviourCase{"exits_mid_answer", kWellFramedStart + Field("24"), "exit 3", 20,
                         "decoder helper ended unexpectedly (exit code 3)"},
        // Closing its output while going on running must not hold the batch: after a short
        // grace the helper is killed.
        MisbehaviourCase{"closes_its_output_and_keeps_running", kWellFramedStart,
                         "exec sleep 600 >&-", 20, "decoder crashed (signal 9)"},
        MisbehaviourCase{"never_answers", "", "exec sleep 600", 1, "timed out after 1 s"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(HelperPoolTest, AHelperThatDiedWhileIdleIsReplacedBeforeTheNextFile) {
  HelperProcess helper(launch_, batch_);
  std::string error;
  ASSERT_TRUE(helper.Start(error)) << error;
  ::kill(helper.Pid(), SIGKILL);
  // Dead (its pipes closed) but not yet collected, as a helper that crashed between files.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(helper.Pid()), &info, WEXITED | WNOWAIT), 0);
  HelperResult result;
  helper.Convert(RequestFor("a.tga"), result);
  EXPECT_TRUE(result.converted) << result.failureReason;
}

TEST_F(HelperPoolTest, AHelperThatIgnoresItsClosedInputIsKilledWhenStopped) {
  UseFakeHelperFirst("exec sleep 600 </dev/null");
  HelperProcess stubborn(launch_, batch_);
  std::string error;
  ASSERT_TRUE(stubborn.Start(error)) << error;
  const pid_t pid = stubborn.Pid();
  EXPECT_EQ(stubborn.Stop(), "decoder crashed (signal 9)");
  EXPECT_FALSE(ProcessExists(pid));
  EXPECT_FALSE(stubborn.Running());
}

TEST_F(HelperPoolTest, AHelperThatCannotBeStartedFailsTheFileWithTheSystemsWords) {
  launch_.program = scripts_ / "no-such-helper";
  HelperProcess helper(launch_, batch_);
  HelperResult result;
  helper.Convert(RequestFor("a.tga"), result);
  EXPECT_FALSE(result.converted);
  EXPECT_EQ(result.failureReason, "cannot start the decoder helper: No such file or directory");
}

// The batch's helpers are made from the settings as they were when the batch started; a helper
// restarted mid-batch gets those again, however the settings changed since.
TEST_F(HelperPoolTest, AHelperRestartedMidBatchGetsTheSettingsTheBatchStartedWith) {
  gSettings.advanced.filenameMask = "first-%filename%.%ext%";
  batch_ = EncodeBatch(CaptureBatch(gSettings, gJob, true));
  UseFakeHelperFirst("exit 3");
  gIsolation = IsolationConfig{};
  gIsolation.enabled = true;
  gIsolation.helperProgram = launch_.program;
  gIsolation.fileTimeoutSeconds = 20;
  struct Restore {
    ~Restore() {
      StopHelper();
      gIsolation = IsolationConfig{};
    }
  } restore;
  PrepareHelper();
  gSettings.advanced.filenameMask = "second-%filename%.%ext%";

  ApplyRequest(RequestFor("a.tga"), gJob);
  EXPECT_FALSE(ConvertInHelper());
  EXPECT_EQ(gJob.failureReason, "decoder helper ended unexpectedly (exit code 3)");
  ApplyRequest(RequestFor("b.tga"), gJob);
  EXPECT_TRUE(ConvertInHelper()) << gJob.failureReason;
  EXPECT_EQ(gJob.outputPath, output_ / "first-b.png");
  EXPECT_GT(fs::file_size(gJob.temporaryPath), 0u);
}

TEST_F(HelperPoolTest, EveryHelperGetsTheWholePerFileLimitAndConverts) {
  // The limit is per file: a file converts or fails alike whatever the number of helpers.
  // Each start records its arguments, then becomes the real helper.
  const std::string script = scripts_ / "recording.sh";
  test::WriteFile(script,
                  "#!/bin/sh\n"
                  "echo \"$@\" > " +
                      Quoted(scripts_.folder()) +
                      "args.$$\n"
                      "exec " +
                      Quoted(HelperProgram()) + " \"$@\"\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  launch_.program = script;
  launch_.addressSpaceLimit = uint64_t{6} << 30;
  HelperPool pool(launch_, batch_, 3);
  EXPECT_EQ(pool.Size(), 3u);
  pool.StartAll();
  HelperResult result;
  pool.Convert(RequestFor("a.tga"), result);
  EXPECT_TRUE(result.converted) << result.failureReason;
  pool.StopAll();

  int started = 0;
  for (const std::string& name : test::EntryNames(scripts_.path())) {
    if (name.rfind("args.", 0) != 0) continue;
    ++started;
    EXPECT_EQ(test::ReadFile(scripts_ / name),
              std::string(kHelperModeArgument) +
                  " --address-space-limit=" + std::to_string(uint64_t{6} << 30) + "\n");
  }
  EXPECT_EQ(started, 3);
}

}  // namespace
}  // namespace rk
