#include "ui/update_check.h"

#include <QApplication>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <utility>

#include "i18n/string_table.h"
#include "ui/message_boxes.h"
#include "ui/shell_open.h"

namespace rk {

namespace {

// clang-format off
constexpr struct { int32_t range; int days; } kUpdateIntervals[] = {
    // General/Update Range   days between automatic checks
    {0,                       1},
    {1,                       7},
    {2,                       30},
    {3,                       90},
    {4,                       180},
};
// clang-format on
constexpr int32_t kNeverRange = 5;
// Any value outside the table.
constexpr int kOtherRangeDays = 30;
constexpr int64_t kSecondsPerDay = 24 * 60 * 60;

// The one network manager of the process, made on first use and owned by the application.
QNetworkAccessManager& Network() {
  static QPointer<QNetworkAccessManager> manager;
  if (manager.isNull()) manager = new QNetworkAccessManager(QCoreApplication::instance());
  return *manager;
}

// Calls `done` with `result` from the event loop, after the current signal has returned.
void Deliver(FetchDone done, std::optional<QByteArray> result) {
  QTimer::singleShot(0, QCoreApplication::instance(),
                     [done = std::move(done), result = std::move(result)] { done(result); });
}

// What one fetch has gathered so far.
struct Fetch {
  QByteArray body;
  bool full = false;      // the size limit was reached and the rest left unread
  bool timedOut = false;  // the time was up before the answer was complete
  FetchDone done;
};

// Takes what the reply holds, up to the limit; marks the fetch full once the limit is reached.
void TakeBody(QNetworkReply& reply, Fetch& fetch) {
  const qsizetype room = kUpdateAnswerLimit - fetch.body.size();
  if (room > 0) fetch.body.append(reply.read(room));
  if (fetch.body.size() >= kUpdateAnswerLimit) fetch.full = true;
}

bool& CheckRunning() {
  static bool running = false;
  return running;
}

// Tells the user what the check found: `version` 0 is a failed check.
void ShowUpdateOutcome(int version, int installedVersion) {
  if (version == 0) {
    ShowError(LookupText("Msg", "Internet connection problems"));
  } else if (version <= installedVersion) {
    ShowInformation(LookupText("Msg", "No Update"), LookupText("Msg", "No Update Text"));
  } else if (AskQuestion(LookupText("Msg", "New Update"), LookupText("Msg", "New Update Text"))) {
    OpenWithShell(HomepageAddress());
  }
}

}  // namespace

void WebGetText(const std::string& url, const std::string& agent, FetchDone done) {
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (url.empty() || !address.isValid() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    Deliver(std::move(done), std::nullopt);
    return;
  }
  QNetworkRequest request(address);
  request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(agent));
  request.setRawHeader("Accept", "*/*");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QNetworkReply* reply = Network().get(request);
  // Qt buffers no more than the limit; what comes after it is never read.
  reply->setReadBufferSize(kUpdateAnswerLimit);

  auto fetch = std::make_shared<Fetch>();
  fetch->done = std::move(done);
  auto* clock = new QTimer(reply);
  clock->setSingleShot(true);
  // A coarse timer may fire up to 5 % early or late; the limit is meant to the millisecond.
  clock->setTimerType(Qt::PreciseTimer);
  QObject::connect(clock, &QTimer::timeout, reply, [reply, fetch] {
    fetch->timedOut = true;
    reply->abort();
  });
  clock->start(kUpdateTimeoutMs);

  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, fetch] {
    if (fetch->full) return;
    TakeBody(*reply, *fetch);
    // Enough to judge the answer: the rest is not waited for.
    if (fetch->full) reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, fetch] {
    // An aborted reply is closed and holds nothing more.
    if (!fetch->full && reply->isOpen()) TakeBody(*reply, *fetch);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool complete = reply->error() == QNetworkReply::NoError || fetch->full;
    const bool answered = status == 200 && complete && !fetch->timedOut;
    reply->deleteLater();
    Deliver(std::move(fetch->done),
            answered ? std::optional<QByteArray>(std::move(fetch->body)) : std::nullopt);
  });
}

int UpdateVersionOf(const QByteArray& body) {
  QByteArray text = body;
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  text = text.trimmed();
  int version = 0;
  for (qsizetype i = 0; i < text.size() && i < 3; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') break;
    version = version * 10 + (c - '0');
  }
  return version;
}

bool CheckForUpdate(const UpdateQuery& query, std::function<void()> finished) {
  if (CheckRunning()) return false;
  CheckRunning() = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  const int installed = query.installedVersion;
  WebGetText(query.address, query.agent,
             [installed, finished = std::move(finished)](std::optional<QByteArray> body) {
               QApplication::restoreOverrideCursor();
               ShowUpdateOutcome(body ? UpdateVersionOf(*body) : 0, installed);
               CheckRunning() = false;
               if (finished) finished();
             });
  return true;
}

std::optional<int> UpdateIntervalDays(int32_t updateRange) {
  if (updateRange == kNeverRange) return std::nullopt;
  for (const auto& row : kUpdateIntervals) {
    if (row.range == updateRange) return row.days;
  }
  return kOtherRangeDays;
}

bool UpdateCheckDue(const GeneralSettings& general, Date now) {
  const std::optional<int> days = UpdateIntervalDays(general.updateRange);
  if (!days) return false;
  // Dates count local wall-clock seconds, so a day is always the same number of them.
  return static_cast<int64_t>(general.updateDate) + *days * kSecondsPerDay <
         static_cast<int64_t>(now);
}

bool ScheduledUpdateCheck(GeneralSettings& general, const UpdateQuery& query) {
  if (!UpdateCheckDue(general, NowAsDate())) return false;
  const bool check = AskQuestion(LookupText("Msg", "Check for Updates"),
                                 LookupText("Msg", "Ask check for updates"));
  general.updateDate = NowAsDate();
  if (check) CheckForUpdate(query);
  return true;
}

}  // namespace rk
