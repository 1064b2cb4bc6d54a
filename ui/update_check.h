#pragma once

#include <QByteArray>
#include <functional>
#include <optional>
#include <string>

#include "settings/app_settings.h"

namespace rk {

// The longest answer body the update check keeps; the version is in its first characters.
inline constexpr qsizetype kUpdateAnswerLimit = 64 * 1024;
// The longest the whole exchange may take, connecting included.
inline constexpr int kUpdateTimeoutMs = 10'000;

// Called once, on the GUI thread, with the body of a 200 answer (its first kUpdateAnswerLimit
// bytes), or with nothing when there was no such answer in time.
using FetchDone = std::function<void(std::optional<QByteArray> body)>;

// Fetches `url` with the User-Agent `agent` without blocking: the event loop keeps running and
// `done` is called when the answer is complete, the limit of its size is reached, the time is
// up or the fetch failed. The address's own scheme is used (https, or http for a local server).
void WebGetText(const std::string& url, const std::string& agent, FetchDone done);

// The version number an answer body announces: the run of digits at the start of the body
// (blanks and line ends around it removed) within its first three characters: "291" and "2915"
// give 291, "28" gives 28. 0 when the body does not start with a digit.
int UpdateVersionOf(const QByteArray& body);

// What the check asks and compares with.
struct UpdateQuery {
  std::string address;       // the update-information file
  std::string agent;         // the program's title, sent as its User-Agent
  int installedVersion = 0;  // this program's version number (290 for 2.9)
};

// The check of the Help menu: fetches the version number and tells the user the outcome in a
// message box (a connection error, no update, or the question whether to open the program's
// page). Shows a busy cursor meanwhile and returns at once; `finished` is called after the
// outcome was shown. Returns false, doing nothing, while an earlier check is still running.
bool CheckForUpdate(const UpdateQuery& query, std::function<void()> finished = {});

// The days between automatic checks for General/Update Range; nothing for "never" (5).
std::optional<int> UpdateIntervalDays(int32_t updateRange);

// True when the interval of `general.updateRange` has passed since `general.updateDate`,
// counted in calendar days of local time.
bool UpdateCheckDue(const GeneralSettings& general, Date now);

// The check after start-up: when it is due, asks whether to check for updates and runs
// CheckForUpdate on Yes; either way Update Date becomes now, so the question comes again only
// after a full interval. Returns true when it asked.
bool ScheduledUpdateCheck(GeneralSettings& general, const UpdateQuery& query);

}  // namespace rk
