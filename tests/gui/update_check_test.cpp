/*
 * Drives the update check end to end against a local HTTP server that runs on the test's own event
 * loop. Each test starts a LoopbackServer in some mode, calls CheckForUpdate, WebGetText or
 * ScheduledUpdateCheck, then waits with QTest::qWaitFor for the completion callback or for an
 * outcome to appear. The UpdateCheck fixture swaps in a message-box answerer and a shell opener in
 * SetUp and restores the previous ones in TearDown, so every box is logged and sorted into an
 * Outcome, and every page hand-over is captured instead of opened. Table tests cover server
 * answers, version parsing and the schedule intervals; single tests cover timeouts, the size
 * limit, the menu command and saving the date at exit.
 */
#include "ui/update_check.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMainWindow>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n/string_table.h"
#include "settings/app_settings.h"
#include "settings/preferences_file.h"
#include "tests/gui/timer_lateness.h"
#include "tests/support/test_files.h"
#include "ui/command_tables.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"
#include "ui/shell_open.h"
#include "ui/window_session.h"

namespace rk {
namespace {

// The window title passed to every check; the request assertions expect it verbatim as the
// User-Agent header.
constexpr char kTitle[] = "Brightwell TGA to IMAGE 2.9";
// The installed version as a three-digit number: per the answer table, bodies reading 291 are
// newer, while 290 and 28 are not.
constexpr int kInstalled = 290;

// A bare HTTP server on 127.0.0.1 at a port the system picks. Once a request's headers are in,
// it answers as its mode says; it runs on the test's own event loop.
class LoopbackServer {
 public:
  // Answer runs only once a request's headers are complete; in every mode the connection is still
  // accepted and counted.
  enum class Mode {
    kAnswer,   // sends the whole answer and closes
    kSilent,   // accepts and never answers
    kTrickle,  // sends the answer one byte a second
  };

  // Listening on port 0 lets the system pick a free port, which Address reads back. The
  // newConnection handler uses server_ as its context, so it is disconnected once the server is
  // destroyed.
  explicit LoopbackServer(Mode mode, QByteArray answer = {})
      : mode_(mode), answer_(std::move(answer)) {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
  }

  // Built from the port actually bound; ARefusedConnectionFailsAtOnce keeps this address after the
  // server is gone to provoke a refused connection.
  std::string Address() const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/files/rasterkit.dat";
  }
  // Counts accepted sockets, so a test can show that a refused second check or a repeated run
  // opened no further connection.
  int connections() const { return connections_; }
  // The headers of the last request.
  const QByteArray& request() const { return request_; }

 private:
  // The loop takes every pending socket, not just the first, so no connection queued behind one
  // signal is left unanswered.
  void Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      ++connections_;
      // What this connection has sent; answered once its headers are complete.
      auto received = std::make_shared<QByteArray>();
      // The buffer is shared with the lambda so it lives as long as the connection. Once the blank
      // line ending the headers has been seen, later reads return early, so Answer runs at most
      // once per connection.
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
        if (received->contains("\r\n\r\n")) return;
        received->append(socket->readAll());
        if (!received->contains("\r\n\r\n")) return;
        // Keeps everything read so far, which starts with the header block, for the request-line
        // and User-Agent assertions in LeadToTheirOutcome.
        request_ = *received;
        Answer(*socket);
      });
    }
  }

  // kSilent matches neither branch and sends nothing, so the client is left waiting until its own
  // deadline.
  void Answer(QTcpSocket& socket) {
    if (mode_ == Mode::kAnswer) {
      socket.write(answer_);
      socket.disconnectFromHost();
    } else if (mode_ == Mode::kTrickle) {
      // Parenting the timer to the socket ties its lifetime to the connection. At one byte per
      // 1000 ms, the 48-byte answer HttpAnswer(200, "OK", "291") builds takes about 48 seconds,
      // far past the ten-second cutoff.
      auto* tick = new QTimer(&socket);
      // Counts bytes already written; the post-increment advances it one byte per tick, and once
      // it reaches the answer's size the timer keeps firing but writes nothing.
      auto sent = std::make_shared<qsizetype>(0);
      QObject::connect(tick, &QTimer::timeout, &socket, [this, &socket, sent] {
        if (*sent < answer_.size()) socket.write(answer_.mid((*sent)++, 1));
      });
      tick->start(1000);
    }
  }

  Mode mode_;
  QByteArray answer_;
  QTcpServer server_;
  int connections_ = 0;
  QByteArray request_;
};

// Builds a raw HTTP/1.0 response without Content-Length, so the body ends only where the server
// closes the connection; for example, status 404 gives a 404 status line, one Content-Type header,
// a blank line, then the body.
QByteArray HttpAnswer(int status, const char* reason, const QByteArray& body) {
  QByteArray answer = "HTTP/1.0 " + QByteArray::number(status) + " " + reason + "\r\n";
  answer += "Content-Type: text/plain\r\n\r\n";
  return answer + body;
}

// kNone means no recognised box has appeared yet, and several tests wait for it to change.
enum class Outcome { kNone, kConnectionProblems, kNoUpdate, kNewVersion };

// Lets gtest print outcomes by name in failure messages; the names array follows the enumerator
// order, so each new Outcome needs an entry at the same position.
std::ostream& operator<<(std::ostream& out, Outcome outcome) {
  const char* names[] = {"none", "connection problems", "no update", "new version"};
  return out << names[static_cast<int>(outcome)];
}

// Answers the boxes with `answer`, records what they said and the addresses handed over.
class UpdateCheck : public testing::Test {
 protected:
  void SetUp() override {
    LoadStringTable("");
    // Every box is logged as "title | text" and answered with answer_; a box matching none of the
    // three icon-and-text patterns is logged but leaves outcome_ unchanged.
    previousBoxes_ = SetMessageBoxAnswerer([this](QMessageBox& box) {
      boxes_.push_back(box.windowTitle().toStdString() + " | " + box.text().toStdString());
      if (box.icon() == QMessageBox::Critical &&
          box.text() == QLatin1String("Internet connection problems!")) {
        outcome_ = Outcome::kConnectionProblems;
      } else if (box.icon() == QMessageBox::Information &&
                 box.windowTitle() == QLatin1String("No Update")) {
        outcome_ = Outcome::kNoUpdate;
      } else if (box.icon() == QMessageBox::Question &&
                 box.windowTitle() == QLatin1String("New Update")) {
        outcome_ = Outcome::kNewVersion;
      }
      // The returned button settles the box: Yes, the default, accepts the new-version question so
      // a page is handed over, while tests that set No decline it.
      return static_cast<int>(answer_);
    });
    // Each page to open is recorded in opened_ and reported as opened, so no browser starts during
    // the tests.
    previousOpener_ = SetShellOpener([this](const QUrl& address) {
      opened_.push_back(address.toString().toStdString());
      return true;
    });
  }
  // Puts back the hooks saved in SetUp so that later tests find the handlers that were in place
  // before this one.
  void TearDown() override {
    SetMessageBoxAnswerer(previousBoxes_);
    SetShellOpener(previousOpener_);
  }

  // Runs one check against `address` and waits (at most `limitMs`) for its outcome.
  bool CheckAndWait(const std::string& address, int limitMs = 5000) {
    bool finished = false;
    // CheckForUpdate returns whether a check was started; the callback sets finished when the
    // check ends, whatever its outcome.
    const bool started =
        CheckForUpdate({address, kTitle, kInstalled}, [&finished] { finished = true; });
    EXPECT_TRUE(started);
    // qWaitFor keeps processing events while it waits, and the check and the server both progress
    // on this thread; ended is false if limitMs ran out first.
    const bool ended = QTest::qWaitFor([&finished] { return finished; }, limitMs);
    EXPECT_TRUE(ended) << "the check did not end within " << limitMs << " ms";
    return ended;
  }

  // The button every box gets; Yes unless a test changes it before starting the check.
  QMessageBox::StandardButton answer_ = QMessageBox::Yes;
  Outcome outcome_ = Outcome::kNone;
  std::vector<std::string> boxes_;
  std::vector<std::string> opened_;
  MessageBoxAnswerer previousBoxes_;
  ShellOpener previousOpener_;
};

// One row of the answer table: the status, reason and body the server sends, and the outcome the
// box should report.
struct AnswerCase {
  const char* name;
  int status;
  const char* reason;
  const char* body;
  Outcome want;
};

class UpdateAnswers : public UpdateCheck, public testing::WithParamInterface<AnswerCase> {};

TEST_P(UpdateAnswers, LeadToTheirOutcome) {
  const AnswerCase& c = GetParam();
  LoopbackServer server(LoopbackServer::Mode::kAnswer, HttpAnswer(c.status, c.reason, c.body));
  ASSERT_TRUE(CheckAndWait(server.Address()));
  EXPECT_EQ(outcome_, c.want);
  // Exactly one box per case, so an extra box after the outcome, such as a second prompt, would
  // fail here.
  ASSERT_EQ(boxes_.size(), 1u);
  // Yes to the new-version question hands over the program's page; nothing else opens a page.
  if (c.want == Outcome::kNewVersion) {
    EXPECT_EQ(opened_,
              std::vector<std::string>{"https://www.brightwell-software.example/rasterkit/"});
  } else {
    EXPECT_TRUE(opened_.empty());
  }
  // The request names the file and carries the program's title as its agent.
  EXPECT_TRUE(server.request().startsWith("GET /files/rasterkit.dat HTTP/1.1\r\n"))
      << server.request().toStdString();
  EXPECT_TRUE(server.request().contains("\r\nUser-Agent: Brightwell TGA to IMAGE 2.9\r\n"))
      << server.request().toStdString();
}

// Rows worked against the installed 290. Bodies 291, 291 followed by notes, and 2915 (read as 291)
// are newer, and blanks before the digits are skipped; 290 and 28 are not newer. No leading digit,
// an empty body, a sign, or any status other than 200 gives connection problems, even when the 503
// body is itself digits.
INSTANTIATE_TEST_SUITE_P(
    Loopback, UpdateAnswers,
    testing::Values(AnswerCase{"newer", 200, "OK", "291", Outcome::kNewVersion},
                    AnswerCase{"newer_with_notes", 200, "OK", "291\r\nnotes", Outcome::kNewVersion},
                    AnswerCase{"blanks_around", 200, "OK", " \t291 \r\n", Outcome::kNewVersion},
                    AnswerCase{"four_digits_count_three", 200, "OK", "2915", Outcome::kNewVersion},
                    AnswerCase{"same", 200, "OK", "290", Outcome::kNoUpdate},
                    AnswerCase{"two_digits", 200, "OK", "28", Outcome::kNoUpdate},
                    AnswerCase{"letters", 200, "OK", "abc", Outcome::kConnectionProblems},
                    AnswerCase{"empty", 200, "OK", "", Outcome::kConnectionProblems},
                    AnswerCase{"sign", 200, "OK", "-5", Outcome::kConnectionProblems},
                    AnswerCase{"digits_after_three", 200, "OK", "ab291",
                               Outcome::kConnectionProblems},
                    AnswerCase{"not_found", 404, "Not Found", "291", Outcome::kConnectionProblems},
                    AnswerCase{"unavailable_page_of_digits", 503, "Service Unavailable", "503",
                               Outcome::kConnectionProblems}),
    [](const auto& p) { return std::string(p.param.name); });

// With No, the new-version box still appears, but nothing is handed to the shell opener.
TEST_F(UpdateCheck, NoToTheNewVersionOpensNothing) {
  answer_ = QMessageBox::No;
  LoopbackServer server(LoopbackServer::Mode::kAnswer, HttpAnswer(200, "OK", "291"));
  ASSERT_TRUE(CheckAndWait(server.Address()));
  EXPECT_EQ(outcome_, Outcome::kNewVersion);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(UpdateCheck, ARefusedConnectionFailsAtOnce) {
  std::string address;
  {
    // The server is destroyed when this block ends, so its port is closed and the check meets a
    // refused connection rather than silence; it must finish within 3000 ms, well inside the
    // ten-second limit.
    LoopbackServer closed(LoopbackServer::Mode::kSilent);
    address = closed.Address();
  }
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(CheckAndWait(address, 3000));
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_EQ(outcome_, Outcome::kConnectionProblems);
}

TEST_F(UpdateCheck, AddressesWithoutAWebSchemeFail) {
  // An empty string, a non-HTTP scheme and text that is no address at all each still end the
  // check, through the same completion path, with the connection-problems box.
  for (const char* address : {"", "ftp://127.0.0.1/files/rasterkit.dat", "not an address"}) {
    SCOPED_TRACE(address);
    // Reset so that each address must produce its own box and cannot pass on the previous one's
    // outcome.
    outcome_ = Outcome::kNone;
    ASSERT_TRUE(CheckAndWait(address, 3000));
    EXPECT_EQ(outcome_, Outcome::kConnectionProblems);
  }
}

// A server that never answers: the window keeps running meanwhile, a second check is ignored,
// and the check gives up after ten seconds.
TEST_F(UpdateCheck, ASilentServerFailsAfterTenSecondsWithoutFreezingTheWindow) {
  LoopbackServer server(LoopbackServer::Mode::kSilent);
  QElapsedTimer clock;
  clock.start();
  bool finished = false;
  ASSERT_TRUE(CheckForUpdate({server.Address(), kTitle, kInstalled}, [&] { finished = true; }));
  // While the first check is pending, a second call is refused and returns false; it passes no
  // completion callback.
  EXPECT_FALSE(CheckForUpdate({server.Address(), kTitle, kInstalled}));

  // A 50-ms timer of the window: how late does it ever fire while the answer is pending?
  test::TimerLateness lateness;
  // The 12-second wait leaves room past the ten-second limit, and the 9.5-second lower bound below
  // makes a check that ends too early fail as well.
  EXPECT_TRUE(QTest::qWaitFor([&finished] { return finished; }, 12'000));
  lateness.Stop();
  const qint64 took = clock.elapsed();
  EXPECT_GE(took, 9'500);
  EXPECT_LT(took, 12'000);
  // A worst lateness above 250 ms for the 50-ms timer would mean the event loop was blocked while
  // the request was pending.
  EXPECT_LE(lateness.worst(), 250);
  EXPECT_EQ(outcome_, Outcome::kConnectionProblems);
  // A single connection shows that the refused second call never reached the server.
  EXPECT_EQ(server.connections(), 1);
  // Once it has ended, a new check may run.
  EXPECT_TRUE(CheckForUpdate({"", kTitle, kInstalled}));
  // The empty address fails at once, so the second box appears soon after the first failure.
  EXPECT_TRUE(QTest::qWaitFor([this] { return boxes_.size() == 2; }, 3000));
}

TEST_F(UpdateCheck, ATricklingServerIsCutOffAtTenSeconds) {
  // The answer would take about 48 seconds at one byte a second, so an end between 9.5 and 12
  // seconds shows the deadline covers the whole answer, not just its first byte, and a partial
  // answer counts as connection problems.
  LoopbackServer server(LoopbackServer::Mode::kTrickle, HttpAnswer(200, "OK", "291"));
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(CheckAndWait(server.Address(), 12'000));
  EXPECT_GE(clock.elapsed(), 9'500);
  EXPECT_LT(clock.elapsed(), 12'000);
  EXPECT_EQ(outcome_, Outcome::kConnectionProblems);
}

TEST_F(UpdateCheck, AHugeAnswerIsReadNoFurtherThanItsLimit) {
  QByteArray body = "291\r\n";
  // The body is larger than kUpdateAnswerLimit, so WebGetText must stop at the limit and still
  // return what it read, starting with the version line.
  body.append(QByteArray(1024 * 1024, 'x'));
  LoopbackServer server(LoopbackServer::Mode::kAnswer, HttpAnswer(200, "OK", body));
  std::optional<QByteArray> got;
  bool done = false;
  WebGetText(server.Address(), kTitle, [&](std::optional<QByteArray> answer) {
    got = std::move(answer);
    done = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, 5000));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), kUpdateAnswerLimit);
  EXPECT_TRUE(got->startsWith("291\r\nxxx"));

  // The same oversized answer through the full check still gives the new-version box, since only
  // the body's leading digits are read.
  ASSERT_TRUE(CheckAndWait(server.Address()));
  EXPECT_EQ(outcome_, Outcome::kNewVersion);
}

// The Help menu's command asks the address of RASTERKIT_UPDATE_URL and compares with the
// version the window was given.
TEST_F(UpdateCheck, TheMenuCommandAsksTheConfiguredAddress) {
  LoopbackServer server(LoopbackServer::Mode::kAnswer, HttpAnswer(200, "OK", "291"));
  const std::string address = server.Address();
  // The previous value is kept so it can be restored after the menu check.
  const QByteArray old = qgetenv("RASTERKIT_UPDATE_URL");
  qputenv("RASTERKIT_UPDATE_URL", QByteArray::fromStdString(address));
  EXPECT_EQ(UpdateInfoAddress(), address);
  MainWindow window(kTitle);
  // The window is told 291, the same version the server sends, so the menu check ends in No Update
  // rather than New Update; this shows the comparison uses the window's version, not kInstalled.
  window.SetVersionNumber(291);
  window.RunCommand(kCommandCheckForUpdate);
  // The menu command gets no completion callback from the test, so the test waits for a box's
  // outcome instead.
  EXPECT_TRUE(QTest::qWaitFor([this] { return outcome_ != Outcome::kNone; }, 5000));
  EXPECT_EQ(outcome_, Outcome::kNoUpdate);
  EXPECT_EQ(server.connections(), 1);
  // An empty previous value is restored as unset rather than set to an empty string.
  if (old.isEmpty()) {
    qunsetenv("RASTERKIT_UPDATE_URL");
  } else {
    qputenv("RASTERKIT_UPDATE_URL", old);
  }
  EXPECT_EQ(UpdateInfoAddress(), "https://www.brightwell-software.example/files/rasterkit.dat");
}

TEST(UpdateVersion, IsTheLeadingDigitsOfTheFirstThreeCharacters) {
  // UpdateVersionOf keeps the leading decimal digits of the first three characters after leading
  // blanks and the prefix in one row: 2915 gives 291, 28x gives 28, and "2 9" gives 2. A sign, a
  // leading letter or no digits gives 0, as does 000.
  const std::pair<const char*, int> cases[] = {
      {"291", 291},
      {"2915", 291},
      {"28", 28},
      {"28x", 28},
      {"\xEF\xBB\xBF"
       "291",
       291},
      {"\n291", 291},
      {"2 9", 2},
      {"abc", 0},
      {"", 0},
      {"-5", 0},
      {"+5", 0},
      {"x291", 0},
      {"000", 0},
  };
  for (const auto& [body, want] : cases) {
    EXPECT_EQ(UpdateVersionOf(body), want) << '"' << body << '"';
  }
}

// The automatic check, with the question answered No.
struct ScheduleCase {
  // range is stored as updateRange, and asks says whether the scheduled check shows its question.
  const char* name;
  int32_t range;
  int64_t hoursAgo;  // since the last check
  bool asks;
};

class UpdateSchedule : public UpdateCheck, public testing::WithParamInterface<ScheduleCase> {};

TEST_P(UpdateSchedule, AsksOnlyOnceTheIntervalHasPassed) {
  const ScheduleCase& c = GetParam();
  answer_ = QMessageBox::No;
  // Brace-built with range as updateRange; the date given here is replaced on the next lines.
  GeneralSettings general{"en", c.range, 0, 1};
  // NowAsDate counts seconds, so hoursAgo * 3600 moves the date back; 25 hours is 90000 seconds.
  const Date before = static_cast<Date>(NowAsDate() - c.hoursAgo * 3600);
  general.updateDate = before;
  // With No, the question is the only box, so the empty address is never requested.
  EXPECT_EQ(ScheduledUpdateCheck(general, {"", kTitle, kInstalled}), c.asks);
  if (c.asks) {
    ASSERT_EQ(boxes_,
              std::vector<std::string>{"Check for Updates | Do you want to check for updates?"});
    // Asking stamps updateDate with now even when the answer is No, allowing five seconds for the
    // test's own run time.
    EXPECT_LE(std::llabs(static_cast<long long>(general.updateDate) - NowAsDate()), 5);
  } else {
    EXPECT_TRUE(boxes_.empty());
    // When the question is not asked, the date stays exactly as it was set.
    EXPECT_EQ(general.updateDate, before);
  }
}

// Hours in a day, so the table rows read in days.
constexpr int64_t kDay = 24;
// Range 0 is daily, 1 weekly, 2 monthly, 3 quarterly, 4 half-yearly and 5 never. An unknown range
// such as 9 or -1 behaves like monthly, and a date in the future never asks. Each interval sits
// between one row just short of it and one just past it; for example, monthly asks after 31 days
// but not after 29.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateSchedule,
    testing::Values(ScheduleCase{"never_even_after_years", 5, 3000 * kDay, false},
                    ScheduleCase{"daily_after_25_hours", 0, 25, true},
                    ScheduleCase{"daily_after_23_hours", 0, 23, false},
                    ScheduleCase{"weekly_after_6_days", 1, 6 * kDay, false},
                    ScheduleCase{"weekly_after_8_days", 1, 8 * kDay, true},
                    ScheduleCase{"monthly_after_29_days", 2, 29 * kDay, false},
                    ScheduleCase{"monthly_after_31_days", 2, 31 * kDay, true},
                    ScheduleCase{"quarterly_after_89_days", 3, 89 * kDay, false},
                    ScheduleCase{"quarterly_after_91_days", 3, 91 * kDay, true},
                    ScheduleCase{"half_yearly_after_179_days", 4, 179 * kDay, false},
                    ScheduleCase{"half_yearly_after_181_days", 4, 181 * kDay, true},
                    ScheduleCase{"unknown_range_after_29_days", 9, 29 * kDay, false},
                    ScheduleCase{"unknown_range_after_31_days", 9, 31 * kDay, true},
                    ScheduleCase{"negative_range_after_31_days", -1, 31 * kDay, true},
                    ScheduleCase{"date_in_the_future", 0, -48, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UpdateCheck, YesToTheScheduledQuestionChecksAndMovesTheDate) {
  LoopbackServer server(LoopbackServer::Mode::kAnswer, HttpAnswer(200, "OK", "290"));
  // A date 30 hours back with the daily range makes the question due; the default Yes then starts
  // a real check against the server, whose 290 equals kInstalled.
  GeneralSettings general{"en", 0, static_cast<Date>(NowAsDate() - 30 * 3600), 1};
  ASSERT_TRUE(ScheduledUpdateCheck(general, {server.Address(), kTitle, kInstalled}));
  EXPECT_LE(std::llabs(static_cast<long long>(general.updateDate) - NowAsDate()), 5);
  EXPECT_TRUE(QTest::qWaitFor([this] { return outcome_ == Outcome::kNoUpdate; }, 5000));
  // Two boxes are shown: the scheduled question and the No Update result.
  EXPECT_EQ(boxes_.size(), 2u);
}

// A first start never asks; a No later is saved with the preferences at the end of the run.
TEST_F(UpdateCheck, TheDateOfANoIsSavedAtExit) {
  answer_ = QMessageBox::No;
  test::TempFolder user;
  AppSettings settings;
  StartWindowSession(settings, user.folder(), DesktopSize{1280, 1024});
  // Per this test's opening comment, the settings of a fresh session give a first scheduled check
  // that does not ask.
  EXPECT_FALSE(ScheduledUpdateCheck(settings.general, {"", kTitle, kInstalled}));
  EXPECT_TRUE(boxes_.empty());

  // Forcing the daily range with a date 25 hours old makes the next call ask, and the No answer
  // stamps updateDate with now.
  settings.general.updateRange = 0;
  settings.general.updateDate = static_cast<Date>(NowAsDate() - 25 * 3600);
  ASSERT_TRUE(ScheduledUpdateCheck(settings.general, {"", kTitle, kInstalled}));
  QMainWindow window;
  window.resize(510, 330);
  // Shutting the session writes the preferences to config.ini in the user folder given to
  // StartWindowSession; reading them back shows the moved date was kept.
  ASSERT_TRUE(ShutdownWindowSession(settings, window, [](const std::string&) {}));

  AppSettings saved;
  ASSERT_TRUE(LoadPreferences(saved, user / "config.ini"));
  EXPECT_EQ(saved.general.updateRange, 0);
  EXPECT_LE(std::llabs(static_cast<long long>(saved.general.updateDate) - NowAsDate()), 5);
}

}  // namespace
}  // namespace rk
