/*
 * Tests the framing used between a batch and its decoder helper: messages are written into one end
 * of a Unix socket pair and read back from the other by a MessageReader bound to a WaitLimit. A
 * round trip checks that batch, request and result fields come back unchanged. Parameterised cases
 * feed cut or malformed result bytes and check that ReadResult reports kEnded or kGarbled without
 * touching the result. The remaining tests check that a deadline, an interruption descriptor or a
 * closed peer ends a read or write with a status, not a hang or a signal.
 */
#include "batch/helper_protocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace rk {
namespace {

// Both ends of a connected socket pair, closed at the end.
class SocketPair {
 public:
  // SOCK_STREAM ends are both bidirectional; the tests only ever write to fds_[0] and read from
  // fds_[1], hence the names.
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
  ~SocketPair() {
    CloseWriter();
    CloseReader();
  }
  int writer() const { return fds_[0]; }
  int reader() const { return fds_[1]; }
  // Setting the slot to -1 lets the destructor run after an explicit close without closing the
  // same number again, which by then could belong to another descriptor.
  void CloseWriter() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  void CloseReader() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// A limit that ends any wait the tests did not mean to make.
WaitLimit SoonEnough() {
  // Ten seconds is far beyond what any read here needs, so a reader that wrongly waits fails its
  // test instead of stalling the whole run.
  WaitLimit limit;
  limit.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  return limit;
}

// The values test the text framing rather than typical output: a non-ASCII path with a space, an
// empty failure reason, and a warning holding a NUL byte.
HelperResult SampleResult() {
  HelperResult result;
  result.converted = true;
  result.outputPath = "/out/ä b.png";
  result.failureReason = "";
  result.sourceDepth = 32;
  result.targetDepth = 24;
  result.outputWidth = 640;
  result.outputHeight = 480;
  result.sourceWidth = 1280;
  result.sourceHeight = 960;
  result.outputDepth = 24;
  // The explicit length keeps all eight bytes, the NUL included; the literal alone would make a
  // four-byte string, so equality afterwards shows texts are carried by length.
  result.warnings = {"alpha flattened", std::string("with\0nul", 8)};
  return result;
}

TEST(HelperProtocol, BatchRequestAndResultSurviveTheTrip) {
  BatchMessage batch;
  // The empty value checks that an empty field survives, as opposed to being dropped or merged
  // with the next.
  batch.settings = {{"Output", "JPG Quality", "85"}, {"Advanced", "Filename Mask", ""}};
  batch.outputFolder = "/tmp/out/";
  batch.outputExtension = "jpg";
  batch.saveType = 2;
  batch.targetDepth = 24;
  // A negative value checks that signed numbers survive the text encoding.
  batch.saveFlags = -7;
  batch.automaticDepth = true;
  batch.frontCheck = false;
  batch.encoderThreads = 3;
  const HelperRequest request{"/in/a.tga", "/tmp/out/rasterkitabcde.jpg", "sub/", 99999, 12};
  const HelperResult result = SampleResult();

  SocketPair pair;
  // All three messages go in one write and are read back in turn from the same reader, so each
  // Read must take exactly its own fields; Drained then shows nothing is left over.
  ASSERT_EQ(WriteMessage(pair.writer(),
                         EncodeBatch(batch) + EncodeRequest(request) + EncodeResult(result)),
            ReadStatus::kOk);
  MessageReader in(pair.reader(), SoonEnough());
  BatchMessage gotBatch;
  HelperRequest gotRequest;
  HelperResult gotResult;
  ASSERT_EQ(ReadBatch(in, gotBatch), ReadStatus::kOk);
  ASSERT_EQ(ReadRequest(in, gotRequest), ReadStatus::kOk);
  ASSERT_EQ(ReadResult(in, gotResult), ReadStatus::kOk);
  EXPECT_TRUE(in.Drained());

  ASSERT_EQ(gotBatch.settings.size(), 2u);
  EXPECT_EQ(gotBatch.settings[0].group, "Output");
  EXPECT_EQ(gotBatch.settings[0].key, "JPG Quality");
  EXPECT_EQ(gotBatch.settings[0].value, "85");
  EXPECT_EQ(gotBatch.settings[1].value, "");
  EXPECT_EQ(gotBatch.outputFolder, batch.outputFolder);
  EXPECT_EQ(gotBatch.outputExtension, "jpg");
  EXPECT_EQ(gotBatch.saveType, 2);
  EXPECT_EQ(gotBatch.targetDepth, 24);
  EXPECT_EQ(gotBatch.saveFlags, -7);
  EXPECT_TRUE(gotBatch.automaticDepth);
  EXPECT_FALSE(gotBatch.frontCheck);
  EXPECT_EQ(gotBatch.encoderThreads, 3);

  EXPECT_EQ(gotRequest.inputPath, request.inputPath);
  EXPECT_EQ(gotRequest.temporaryPath, request.temporaryPath);
  EXPECT_EQ(gotRequest.inputSubfolder, "sub/");
  EXPECT_EQ(gotRequest.randomNumber, 99999);
  EXPECT_EQ(gotRequest.counter, 12);

  EXPECT_TRUE(gotResult.converted);
  EXPECT_EQ(gotResult.outputPath, result.outputPath);
  EXPECT_EQ(gotResult.sourceDepth, 32);
  EXPECT_EQ(gotResult.targetDepth, 24);
  EXPECT_EQ(gotResult.outputWidth, 640);
  EXPECT_EQ(gotResult.outputHeight, 480);
  EXPECT_EQ(gotResult.sourceWidth, 1280);
  EXPECT_EQ(gotResult.sourceHeight, 960);
  EXPECT_EQ(gotResult.outputDepth, 24);
  EXPECT_EQ(gotResult.warnings, result.warnings);
}

// One field as the framing writes it.
std::string Field(const std::string& text) {
  MessageWriter out;
  out.Text(text);
  return out.Bytes();
}

// A result whose fields are all given as text, so that any of them can be made wrong.
std::string ResultWith(const std::string& converted, const std::string& width,
                       const std::string& warningCount) {
  // The field order follows the result: flag, path, failure reason, then numbers, with the sixth
  // field varied here as the width and the last as the warning count, which no warning texts
  // follow.
  std::string bytes = Field(converted) + Field("/out/a.png") + Field("") + Field("24") +
                      Field("24") + Field(width) + Field("10") + Field("10") + Field("10") +
                      Field("24") + Field(warningCount);
  return bytes;
}

struct BrokenCase {
  const char* name;
  std::string bytes;  // everything the other side sends before it closes
  ReadStatus want;
};

class BrokenResult : public testing::TestWithParam<BrokenCase> {};

// Each is an error the caller can act on: never an exception, never a wait without end, and
// never a result half filled in.
TEST_P(BrokenResult, IsAnErrorNotAnExceptionOrAHang) {
  const BrokenCase& c = GetParam();
  SocketPair pair;
  // The writer is closed once everything is sent, so a short message ends in kEnded at once rather
  // than at the ten-second deadline.
  ASSERT_EQ(WriteMessage(pair.writer(), c.bytes), ReadStatus::kOk);
  pair.CloseWriter();
  MessageReader in(pair.reader(), SoonEnough());
  HelperResult result;
  // A marker in failureReason shows ReadResult leaves the result as it was when it fails.
  result.failureReason = "untouched";
  EXPECT_EQ(ReadResult(in, result), c.want);
  EXPECT_EQ(result.failureReason, "untouched");
  EXPECT_TRUE(result.outputPath.empty());
}

// A complete, valid result; the cut cases take prefixes of it.
const std::string kWhole = ResultWith("1", "10", "0");

INSTANTIATE_TEST_SUITE_P(
    HelperProtocol, BrokenResult,
    testing::Values(
        BrokenCase{"nothing", "", ReadStatus::kEnded},
        BrokenCase{"cut_inside_a_length", kWhole.substr(0, 2), ReadStatus::kEnded},
        BrokenCase{"cut_inside_a_field", kWhole.substr(0, 7), ReadStatus::kEnded},
        BrokenCase{"cut_before_the_last_field", kWhole.substr(0, kWhole.size() - 5),
                   ReadStatus::kEnded},
        BrokenCase{"warning_promised_not_sent", ResultWith("0", "10", "1"), ReadStatus::kEnded},
        BrokenCase{"number_with_letters", ResultWith("1", "12x", "0"), ReadStatus::kGarbled},
        BrokenCase{"empty_number", ResultWith("1", "", "0"), ReadStatus::kGarbled},
        BrokenCase{"number_too_large", ResultWith("1", "99999999999999999999", "0"),
                   ReadStatus::kGarbled},
        BrokenCase{"width_beyond_32_bits", ResultWith("1", "4294967296", "0"),
                   ReadStatus::kGarbled},
        BrokenCase{"flag_not_0_or_1", ResultWith("2", "10", "0"), ReadStatus::kGarbled},
        BrokenCase{"negative_warning_count", ResultWith("1", "10", "-1"), ReadStatus::kGarbled},
        BrokenCase{"too_many_warnings", ResultWith("1", "10", "65"), ReadStatus::kGarbled},
        BrokenCase{"text_instead_of_framing", "this is not a message", ReadStatus::kGarbled},
        BrokenCase{"field_longer_than_any", std::string("\xff\xff\xff\x7f", 4) + "x",
                   ReadStatus::kGarbled}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(HelperProtocol, ABatchWithTooManySettingsIsGarbled) {
  SocketPair pair;
  // A single field, read as the settings count, is enough: one more than kMostSettings is refused
  // before any setting is awaited.
  ASSERT_EQ(WriteMessage(pair.writer(), Field(std::to_string(kMostSettings + 1))), ReadStatus::kOk);
  MessageReader in(pair.reader(), SoonEnough());
  BatchMessage batch;
  EXPECT_EQ(ReadBatch(in, batch), ReadStatus::kGarbled);
}

TEST(HelperProtocol, ASilentPeerEndsTheWaitAtTheDeadline) {
  SocketPair pair;
  // Nine bytes of a result with the writer left open: no more data and no end arrive, so only the
  // 50 ms deadline can end the read.
  ASSERT_EQ(WriteMessage(pair.writer(), kWhole.substr(0, 9)), ReadStatus::kOk);
  WaitLimit limit;
  limit.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  MessageReader in(pair.reader(), limit);
  HelperResult result;
  EXPECT_EQ(ReadResult(in, result), ReadStatus::kTimedOut);
}

TEST(HelperProtocol, AReadableInterruptionDescriptorEndsAWaitWithoutDeadline) {
  SocketPair pair;
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  // One byte in the pipe makes the interruption descriptor readable at once; the limit has no
  // deadline, so that is the only thing ending the wait.
  ASSERT_EQ(::write(wake[1], "x", 1), 1);
  WaitLimit limit;
  limit.interruption = wake[0];
  MessageReader in(pair.reader(), limit);
  HelperResult result;
  EXPECT_EQ(ReadResult(in, result), ReadStatus::kInterrupted);
  // A write waiting on a peer that reads nothing ends the same way.
  EXPECT_EQ(WriteMessage(pair.writer(), std::string(8 << 20, 'x'), limit),
            ReadStatus::kInterrupted);
  ::close(wake[0]);
  ::close(wake[1]);
}

// With the reading end closed, the write fails at once; both forms, with and without a WaitLimit,
// report kEnded.
TEST(HelperProtocol, WritingToAClosedPeerIsAnErrorNotASignal) {
  SocketPair pair;
  pair.CloseReader();
  // Without MSG_NOSIGNAL this would end the test process with SIGPIPE.
  EXPECT_EQ(WriteMessage(pair.writer(), kWhole), ReadStatus::kEnded);
  EXPECT_EQ(WriteMessage(pair.writer(), kWhole, SoonEnough()), ReadStatus::kEnded);
}

TEST(HelperProtocol, AWriterThatStopsReadingCannotHoldAWriteBeyondItsDeadline) {
  SocketPair pair;
  WaitLimit limit;
  limit.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  // 8 << 20 is 8,388,608 bytes, more than the socket buffer holds while nobody reads, so the write
  // must wait and the 50 ms deadline ends it with kTimedOut.
  EXPECT_EQ(WriteMessage(pair.writer(), std::string(8 << 20, 'x'), limit), ReadStatus::kTimedOut);
}

}  // namespace
}  // namespace rk
