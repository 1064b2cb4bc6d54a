#include "engine/output_naming.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/path_util.h"
#include "base/random_source.h"
#include "engine/conversion_job.h"
#include "engine/format_registry.h"
#include "settings/app_settings.h"

namespace rk {
namespace {

std::string TitleCase(std::string_view text) {
  std::string out = ToLower(text);
  if (!out.empty()) out[0] = ToUpper(out.substr(0, 1))[0];
  return out;
}

// Decimal text of `value` padded on the left with "0" to five characters; longer numbers keep
// their first five characters.
std::string FiveCharacters(int32_t value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return digits.substr(0, 5);
}

// The local clock, read anew for every date or time placeholder.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string TwoDigits(int value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(0, 1, '0');
  return digits;
}

std::string InputName() { return NameWithoutExtension(gJob.inputPath); }

struct Placeholder {
  const char* name;  // lower case
  std::string (*value)();
};

// Processed in this order. Expansion is one pass: text that a value brought in (a file name
// holding "%n%", say) is never searched for placeholders again.
// clang-format off
constexpr Placeholder kPlaceholders[] = {
    {"%filename%",    [] { return InputName(); }},
    {"%filename[u]%", [] { return ToUpper(InputName()); }},
    {"%filename[l]%", [] { return ToLower(InputName()); }},
    {"%filename[t]%", [] { return TitleCase(InputName()); }},
    {"%ext%",         [] { return gJob.outputExtension; }},
    {"%ext[u]%",      [] { return ToUpper(gJob.outputExtension); }},
    {"%ext[t]%",      [] { return TitleCase(gJob.outputExtension); }},
    {"%yyyy%",        [] { return std::to_string(LocalNow().tm_year + 1900); }},
    {"%mm%",          [] { return TwoDigits(LocalNow().tm_mon + 1); }},
    {"%dd%",          [] { return TwoDigits(LocalNow().tm_mday); }},
    {"%hh%",          [] { return TwoDigits(LocalNow().tm_hour); }},
    {"%ii%",          [] { return TwoDigits(LocalNow().tm_min); }},
    {"%ss%",          [] { return TwoDigits(LocalNow().tm_sec); }},
    {"%bpp%",         [] { return std::to_string(gJob.targetDepth); }},
    {"%width%",       [] { return std::to_string(gJob.outputWidth); }},
    {"%height%",      [] { return std::to_string(gJob.outputHeight); }},
    {"%rnd%",         [] { return FiveCharacters(gJob.randomNumber); }},
    {"%n%",           [] { return FiveCharacters(gJob.counter); }},
};
// clang-format on

// A piece of the text being expanded: literal text still open to placeholders, or a value
// that is final.
struct Piece {
  std::string text;
  bool expanded;
};

// Replaces every occurrence of the placeholder in the literal pieces, comparing
// case-insensitively; each value becomes a piece of its own that later placeholders leave alone.
// The value is computed once, and only when the placeholder occurs.
void ReplaceAll(std::vector<Piece>& pieces, const Placeholder& placeholder) {
  const std::string_view name = placeholder.name;
  std::optional<std::string> value;
  std::vector<Piece> out;
  for (Piece& piece : pieces) {
    const std::string lowered = piece.expanded ? std::string() : ToLower(piece.text);
    size_t from = piece.expanded ? std::string::npos : lowered.find(name);
    if (from == std::string::npos) {
      out.push_back(std::move(piece));
      continue;
    }
    if (!value) value = placeholder.value();
    size_t copied = 0;
    while (from != std::string::npos) {
      if (from > copied) out.push_back({piece.text.substr(copied, from - copied), false});
      out.push_back({*value, true});
      copied = from + name.size();
      from = lowered.find(name, copied);
    }
    if (copied < piece.text.size()) out.push_back({piece.text.substr(copied), false});
  }
  pieces = std::move(out);
}

// Runs every placeholder over `text` in table order.
std::vector<Piece> ExpandPieces(const std::string& text) {
  std::vector<Piece> pieces{{text, false}};
  for (const Placeholder& placeholder : kPlaceholders) ReplaceAll(pieces, placeholder);
  return pieces;
}

std::string Joined(const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& piece : pieces) out += piece.text;
  return out;
}

// A text with at most one "%" holds no placeholder and is taken as it is.
bool MayHoldPlaceholders(const std::string& text) {
  return std::count(text.begin(), text.end(), '%') > 1;
}

constexpr std::string_view kLineBreak = "%eol%";

// A temporary output is hidden and ends in an extension no image reader claims, so that no
// "*.png" glob, file manager or image import picks up a file still being written.
constexpr std::string_view kTemporaryStem = ".rasterkit-";
constexpr std::string_view kTemporarySuffix = ".part";

std::string DestinationFolder() {
  std::string folder = gJob.outputFolder;
  if (gSettings.advanced.keepSubfolders) folder += gJob.inputSubfolder;
  return folder;
}

// Sets only the modification time of `path`; failures are ignored.
void SetModificationTime(const std::string& path, const timespec& when) {
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  (void)utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

std::string ExpandMask() {
  std::string mask = ToLower(gSettings.advanced.filenameMask);
  if (mask.empty()) mask = "%filename%.%ext%";
  return Joined(ExpandPieces(mask));
}

std::string ExpandText(const std::string& text) {
  if (!MayHoldPlaceholders(text)) return text;
  return Joined(ExpandPieces(text));
}

std::vector<std::string> ExpandTextLines(const std::string& text) {
  const std::vector<Piece> pieces =
      MayHoldPlaceholders(text) ? ExpandPieces(text) : std::vector<Piece>{{text, false}};
  std::vector<std::string> lines(1);
  for (const Piece& piece : pieces) {
    if (piece.expanded) {
      lines.back() += piece.text;
      continue;
    }
    const std::string lowered = ToLower(piece.text);
    size_t start = 0;
    for (size_t at = lowered.find(kLineBreak); at != std::string::npos;
         at = lowered.find(kLineBreak, start)) {
      lines.back() += piece.text.substr(start, at - start);
      lines.emplace_back();
      start = at + kLineBreak.size();
    }
    lines.back() += piece.text.substr(start);
  }
  return lines;
}

std::string FormOutputPath() { return DestinationFolder() + ExpandMask(); }

bool OutputStaysInsideFolder(const std::string& path, std::string& reason) {
  const std::string destination = DestinationFolder();
  const std::string name =
      path.rfind(destination, 0) == 0 ? path.substr(destination.size()) : std::string(path);
  if (!name.empty() && name.front() == kPathSeparator) {
    reason = "the filename mask gives an absolute path (" + name +
             "); outputs stay inside the output folder";
    return false;
  }
  namespace fs = std::filesystem;
  const std::string folder = fs::path(gJob.outputFolder).lexically_normal().string();
  const std::string normal = fs::path(path).lexically_normal().string();
  if (normal.size() <= folder.size() || normal.rfind(folder, 0) != 0 ||
      normal.back() == kPathSeparator) {
    reason = "the filename mask leads outside the output folder (" + normal + ")";
    return false;
  }
  return true;
}

std::string FormTemporaryPath() {
  std::string name(kTemporaryStem);
  for (char digit : std::to_string(NowAsDate())) {
    if (digit >= '0' && digit <= '9') name += static_cast<char>('a' + (digit - '0'));
  }
  name += DrawRandomLetters(5);
  return DestinationFolder() + name + "." + gJob.outputExtension + std::string(kTemporarySuffix);
}

bool IsTemporaryName(std::string_view fileName) {
  // Older versions named their temporary files "rasterkit" + letters + "." + the extension; a
  // killed run of theirs may have left some behind.
  constexpr std::string_view kOldStem = "rasterkit";
  std::string_view rest = fileName;
  if (rest.substr(0, kTemporaryStem.size()) == kTemporaryStem) {
    if (rest.size() <= kTemporarySuffix.size() ||
        rest.substr(rest.size() - kTemporarySuffix.size()) != kTemporarySuffix) {
      return false;
    }
    rest = rest.substr(kTemporaryStem.size(),
                       rest.size() - kTemporaryStem.size() - kTemporarySuffix.size());
  } else if (rest.substr(0, kOldStem.size()) == kOldStem) {
    rest = rest.substr(kOldStem.size());
  } else {
    return false;
  }
  constexpr size_t kFewestLetters = 6;  // the five random letters and at least one date letter
  const size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot < kFewestLetters) return false;
  for (size_t i = 0; i < dot; ++i) {
    if (rest[i] < 'a' || rest[i] > 'z') return false;
  }
  return IsOutputFormat(rest.substr(dot + 1));
}

void EnsureOutputSubfolder(std::vector<std::string>* created) {
  if (!gSettings.advanced.keepSubfolders) return;
  if (KindOf(gJob.outputFolder + gJob.inputSubfolder) == PathKind::kFolder) return;
  std::string path = gJob.outputFolder;
  std::string_view rest = gJob.inputSubfolder;
  while (!rest.empty()) {
    const size_t end = rest.find(kPathSeparator);
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (part.empty()) continue;
    path += std::string(part) + kPathSeparator;
    // Creation failures are left to the save, which then fails with its own reason.
    if (KindOf(path) != PathKind::kFolder && ::mkdir(path.c_str(), 0777) == 0 && created) {
      created->push_back(path);
    }
  }
}

void ApplyTimestamp() {
  switch (gSettings.advanced.fileTimestamp) {
    case 1: {
      // The input's own modification time, copied exactly.
      struct stat input {};
      if (::stat(gJob.inputPath.c_str(), &input) != 0) return;
      SetModificationTime(gJob.outputPath, input.st_mtim);
      break;
    }
    case 2: {
      // A Date is local wall-clock time counted as if it were UTC: spell it out with gmtime and
      // read those fields back as local time.
      const std::time_t stored = gSettings.advanced.customTimestamp;
      std::tm fields{};
      if (!gmtime_r(&stored, &fields)) return;
      fields.tm_isdst = -1;
      const std::time_t local = std::mktime(&fields);
      if (local == static_cast<std::time_t>(-1)) return;
      SetModificationTime(gJob.outputPath, timespec{local, 0});
      break;
    }
    default:
      break;
  }
}

}  // namespace rk
