#include "batch/output_record.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/durable_file.h"
#include "base/file_io.h"
#include "base/path_util.h"
#include "batch/file_queue.h"
#include "batch/run_scale.h"
#include "engine/conversion_job.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"

namespace rk {
namespace {

// The program version written into every line; an output made by another version is converted
// again.
constexpr const char* kProgramVersion = RASTERKIT_VERSION;
// Raised whenever the pipeline starts writing other bytes for the same settings within one
// program version, so that outputs of the older pipeline are not taken as up to date.
constexpr int kPipelineGeneration = 2;  // 2: flattening rounded, 16 bits widened by 257
// The first field of every line: the layout of the line.
constexpr std::string_view kLineLayout = "1";

// ---- Which settings change the bytes of an output ----

// Groups whose every setting changes the picture (unless switched off by a gate below).
constexpr const char* kPictureGroups[] = {"Transform", "Adjustment", "Frame", "Watermark"};

// Settings of those groups that only remember the window's recent choices.
constexpr const char* kRecentChoiceKeys[] = {"Fonts", "Font Colors", "Back Colors"};

// Settings that matter only while their switch holds one of the listed values.
struct SettingGate {
  const char* group;
  const char* gateKey;
  const char* onValues;  // "|"-separated values of the switch that use the keys
  const char* keys;      // "|"-separated keys of the same group
};

// clang-format off
constexpr SettingGate kSettingGates[] = {
    // group        switch                        on when   keys it governs
    {"Transform",  "Do Image Rotation",          "1",      "Image Rotation Type|Image Rotation|Image Rotation Back Color"},
    {"Transform",  "Do Image Resize",            "1",      "Image Width|Image Width Unit|Image Height|Image Height Unit|Keep Aspect Ratio|Image Resize Type|Image Resize Algorithm"},
    {"Adjustment", "Do Image Color Correction",  "1",      "Image Brightness|Image Contrast|Image Gamma|Image Invert"},
    {"Adjustment", "Do Image Threshold",         "1",      "Image Threshold"},
    {"Adjustment", "Do Image Dither",            "1",      "Image Dither Algorithm"},
    {"Frame",      "Do Frame",                   "1",      "Solid Left|Solid Right|Solid Top|Solid Bottom|Solid Left Color|Solid Right Color|Solid Top Color|Solid Bottom Color|Solid Opacity"},
    {"Watermark",  "Do Watermark",               "1",      "Text|Font|Font Size|Font Leading|Font Color|Font Style|Font Effect|Text Antialiasing|Text Alignment|Text Padding|Text Opacity|Back Color|Back Opacity|Text Boundary|Text Position|Text X Offset|Text Y Offset|Text Rotation|Text Size|Text Scale"},
    {"Watermark",  "Do Watermark",               "2",      "Image|Image Greyscale|Image Opacity|Image Boundary|Image Position|Image X Offset|Image Y Offset|Image Rotation|Image Size|Image Scale"},
};
// clang-format on

// Settings outside those groups that change the bytes: the mask names the file and its
// placeholders reach the watermark text.
constexpr const char* kNamingKeys[] = {"Filename Mask"};

bool ListsWord(std::string_view list, std::string_view word) {
  while (true) {
    const size_t bar = list.find('|');
    if (list.substr(0, bar) == word) return true;
    if (bar == std::string_view::npos) return false;
    list.remove_prefix(bar + 1);
  }
}

template <size_t N>
bool Contains(const char* const (&names)[N], std::string_view name) {
  for (const char* entry : names) {
    if (name == entry) return true;
  }
  return false;
}

// False when a gate of the key's group governs it and is off.
bool InUse(const SettingKey& key) {
  bool governed = false;
  for (const SettingGate& gate : kSettingGates) {
    if (std::string_view(key.group) != gate.group || !ListsWord(gate.keys, key.key)) continue;
    governed = true;
    const SettingKey& gateKey = SettingNamed(gate.group, gate.gateKey);
    if (ListsWord(gate.onValues, SettingValueText(gSettings, gateKey))) return true;
  }
  return !governed;
}

bool ChangesBytes(const SettingKey& key) {
  const std::string_view group = key.group;
  if (group == "Output") return std::string_view(key.owner) == gJob.outputExtension;
  if (group == "Advanced") return Contains(kNamingKeys, key.key);
  if (!Contains(kPictureGroups, group) || Contains(kRecentChoiceKeys, key.key)) return false;
  return InUse(key);
}

uint32_t Crc32(std::string_view bytes) {
  return static_cast<uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
}

std::string Hex(uint64_t value, int digits) {
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) {
    text[static_cast<size_t>(i)] = "0123456789abcdef"[value & 0xF];
  }
  return text;
}

std::string ComputeFingerprint() {
  std::string text = "generation=" + std::to_string(kPipelineGeneration) + "\n";
  text += "format=" + gJob.outputExtension + " " + std::to_string(gJob.saveType) + " " +
          std::to_string(gJob.targetDepth) + " " + std::to_string(gJob.saveFlags) + " " +
          std::to_string(gJob.automaticDepth ? 1 : 0) + "\n";
  for (const SettingKey& key : SettingKeys()) {
    if (!ChangesBytes(key)) continue;
    text += std::string(key.group) + "/" + key.key + "=" + SettingValueText(gSettings, key) + "\n";
  }
  // The watermark picture by its contents: the same name may hold another picture now.
  if (gSettings.watermark.doWatermark == 2) {
    std::string bytes;
    std::string error;
    text += "picture=" +
            (ReadRegularFile(gSettings.watermark.image, bytes, error)
                 ? Hex(Crc32(bytes), 8) + " " + std::to_string(bytes.size())
                 : "unreadable") +
            "\n";
  }
  return Hex(StableHash(text), 16);
}

// ---- The lines ----

struct RecordLine {
  std::string input;  // below its input root: subfolder and name
  uint64_t inputSize = 0;
  int64_t inputTime = 0;  // ns since the epoch
  std::string settings;
  std::string version;
  uint64_t outputSize = 0;
  int64_t outputTime = 0;
  uint32_t outputCrc = 0;
};

// Tabs, line ends and "%" in names are written as "%09", "%0A", "%0D" and "%25".
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      out += '%';
      out += Hex(static_cast<unsigned char>(c), 2);
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    if (text[i] == '%' && i + 2 < text.size() &&
        std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr ==
            text.data() + i + 3) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

template <typename Number>
bool ReadNumber(std::string_view text, Number& out, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return error == std::errc() && end == text.data() + text.size();
}

std::string LineText(const std::string& output, const RecordLine& line) {
  return std::string(kLineLayout) + "\t" + Escape(output) + "\t" + Escape(line.input) + "\t" +
         std::to_string(line.inputSize) + "\t" + std::to_string(line.inputTime) + "\t" +
         line.settings + "\t" + Escape(line.version) + "\t" + std::to_string(line.outputSize) +
         "\t" + std::to_string(line.outputTime) + "\t" + Hex(line.outputCrc, 8) + "\n";
}

// Reads one line (without its line end); false for a line of another layout or a torn one.
bool ParseLine(std::string_view text, std::string& output, RecordLine& line) {
  std::vector<std::string_view> fields;
  while (true) {
    const size_t tab = text.find('\t');
    fields.push_back(text.substr(0, tab));
    if (tab == std::string_view::npos) break;
    text.remove_prefix(tab + 1);
  }
  if (fields.size() != 10 || fields[0] != kLineLayout) return false;
  output = Unescape(fields[1]);
  line.input = Unescape(fields[2]);
  line.settings = std::string(fields[5]);
  line.version = Unescape(fields[6]);
  return ReadNumber(fields[3], line.inputSize) && ReadNumber(fields[4], line.inputTime) &&
         ReadNumber(fields[7], line.outputSize) && ReadNumber(fields[8], line.outputTime) &&
         ReadNumber(fields[9], line.outputCrc, 16);
}

// Every complete line of `content`, the last line of an output winning; returns how many lines
// were read.
size_t ParseRecord(std::string_view content, std::unordered_map<std::string, RecordLine>& lines) {
  size_t count = 0;
  while (!content.empty()) {
    const size_t end = content.find('\n');
    if (end == std::string_view::npos) break;  // cut off by a crash while it was appended
    std::string output;
    RecordLine line;
    if (ParseLine(content.substr(0, end), output, line)) {
      lines[output] = std::move(line);
      ++count;
    }
    content.remove_prefix(end + 1);
  }
  return count;
}

// ---- The record of the current batch ----

std::mutex gMutex;
std::string gRecordPath;
std::string gFolder;
std::string gFingerprint;
std::unordered_map<std::string, RecordLine> gLines;
// Whether gLines holds the record. A batch reads it when it starts, unless it was asked to keep
// it unread: then it is read when the first output is judged, and a batch that judges none
// keeps no line in memory however many outputs it writes.
bool gLinesRead = false;
bool gKeepUnread = false;
int gFd = -1;
int32_t gJudgedByTime = 0;

struct FileFacts {
  uint64_t size = 0;
  int64_t time = 0;
};

std::optional<FileFacts> RegularFileFacts(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileFacts{static_cast<uint64_t>(info.st_size),
                   static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

std::string InputName(const QueuedFile& entry) {
  return entry.subfolder + FileNamePart(entry.path);
}

// `output` relative to the record's folder, or as it is when it lies elsewhere.
std::string RecordKey(const std::string& output) {
  if (!gFolder.empty() && output.compare(0, gFolder.size(), gFolder) == 0) {
    return output.substr(gFolder.size());
  }
  return output;
}

// The CRC-32 of a regular file, read in blocks: an output may be far larger than what is worth
// holding in memory at once.
std::optional<uint32_t> FileCrc(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<uint32_t> crc;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    constexpr size_t kBlock = size_t{1} << 20;
    std::vector<char> block(kBlock);
    uint32_t sum = 0;
    for (;;) {
      const ssize_t got = ::read(fd, block.data(), kBlock);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      if (got == 0) {
        crc = sum;
        break;
      }
      sum = libdeflate_crc32(sum, block.data(), static_cast<size_t>(got));
    }
  }
  ::close(fd);
  return crc;
}

// Rewrites the record with one line per output when old lines of outputs written again make up
// most of it. Done under the record's lock on content read under it, so no line appended by
// another run is lost; a run that appends afterwards notices the new file and appends there.
void CompactIfWorthIt(size_t lineCount) {
  if (lineCount < 256 || lineCount < gLines.size() * 2) return;
  const int fd = ::open(gRecordPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX) == 0) {
    std::string content;
    std::string error;
    std::unordered_map<std::string, RecordLine> lines;
    if (ReadRegularFile(gRecordPath, content, error)) {
      ParseRecord(content, lines);
      std::string text;
      for (const auto& [output, line] : lines) text += LineText(output, line);
      if (WriteFileAtomically(gRecordPath, text, error)) gLines = std::move(lines);
    }
  }
  ::close(fd);
}

// Opens the record for appending, again when another run replaced it since it was opened.
bool OpenForAppending(std::string& error) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (gFd < 0) {
      // Read and write: the last byte is looked at before each line is appended.
      gFd = ::open(gRecordPath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (gFd < 0) {
        error = std::strerror(errno);
        return false;
      }
    }
    if (::flock(gFd, LOCK_EX) != 0) {
      error = std::strerror(errno);
      return false;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(gFd, &opened) == 0 && ::stat(gRecordPath.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
      return true;  // locked, and still the file under the record's name
    }
    ::close(gFd);
    gFd = -1;
  }
  error = "the record kept being replaced";
  return false;
}

// Reads the record into gLines the first time a batch needs it; gMutex is held.
void ReadLinesOnce() {
  if (gLinesRead) return;
  gLinesRead = true;
  std::string content;
  std::string error;
  if (ReadRegularFile(gRecordPath, content, error)) CompactIfWorthIt(ParseRecord(content, gLines));
}

}  // namespace

bool IsUpToDate(OutputState state) {
  return state == OutputState::kUpToDate || state == OutputState::kUpToDateByTime;
}

std::string_view OutputStateWords(OutputState state) {
  switch (state) {
    case OutputState::kMissing:
      return "no output";
    case OutputState::kUpToDate:
      return "up to date";
    case OutputState::kUpToDateByTime:
      return "up to date by its time";
    case OutputState::kInputChanged:
      return "input changed";
    case OutputState::kSettingsChanged:
      return "settings changed";
    case OutputState::kDamaged:
      return "output damaged";
    case OutputState::kOlderThanInput:
      return "older than its input";
  }
  return "";
}

std::string SettingsFingerprint() { return ComputeFingerprint(); }

void OpenOutputRecord() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gFd >= 0) ::close(gFd);
  gFd = -1;
  std::unordered_map<std::string, RecordLine>().swap(gLines);  // its buckets too
  gLinesRead = false;
  gJudgedByTime = 0;
  gFolder = WithTrailingSeparator(gJob.outputFolder);
  gRecordPath = gFolder + kOutputRecordName;
  gFingerprint = ComputeFingerprint();
  if (!gKeepUnread) ReadLinesOnce();
}

void KeepOutputRecordUnread(bool unread) {
  std::lock_guard<std::mutex> lock(gMutex);
  gKeepUnread = unread;
}

OutputState JudgeOutput(const QueuedFile& entry, const std::string& output) {
  const auto written = RegularFileFacts(output);
  if (!written)
    return KindOf(output) == PathKind::kMissing ? OutputState::kMissing : OutputState::kDamaged;
  const auto input = RegularFileFacts(entry.path);
  std::lock_guard<std::mutex> lock(gMutex);
  ReadLinesOnce();
  const auto found = gLines.find(RecordKey(output));
  if (found == gLines.end()) {
    // Written before outputs were recorded, or by another program: the time rule, for a file
    // that holds anything at all.
    if (!input || written->size == 0 || written->time < input->time) {
      return OutputState::kOlderThanInput;
    }
    ++gJudgedByTime;
    return OutputState::kUpToDateByTime;
  }
  const RecordLine& line = found->second;
  if (!input || line.input != InputName(entry) || line.inputSize != input->size ||
      line.inputTime != input->time) {
    return OutputState::kInputChanged;
  }
  if (line.settings != gFingerprint || line.version != kProgramVersion) {
    return OutputState::kSettingsChanged;
  }
  if (line.outputSize != written->size) return OutputState::kDamaged;
  // A copied folder gives its files new times: the contents decide then.
  if (line.outputTime != written->time && FileCrc(output) != line.outputCrc) {
    return OutputState::kDamaged;
  }
  return OutputState::kUpToDate;
}

bool RecordOutput(const QueuedFile& entry, const std::string& output, std::string& error) {
  const auto input = RegularFileFacts(entry.path);
  const auto written = RegularFileFacts(output);
  const auto crc = FileCrc(output);
  if (!input || !written || !crc) {
    error = "the output or its input cannot be read";
    return false;
  }
  RecordLine line{InputName(entry), input->size,   input->time,   gFingerprint,
                  kProgramVersion,  written->size, written->time, *crc};
  std::lock_guard<std::mutex> lock(gMutex);
  const std::string key = RecordKey(output);
  std::string text = LineText(key, line);
  if (!OpenForAppending(error)) return false;
  // A line cut off by a crash is ended first, so that this one is read on its own.
  const off_t size = ::lseek(gFd, 0, SEEK_END);
  char last = '\n';
  if (size > 0 && ::pread(gFd, &last, 1, size - 1) != 1) last = '\n';
  if (last != '\n') text.insert(text.begin(), '\n');
  const bool appended = WriteAll(gFd, text);
  if (!appended) error = std::strerror(errno);
  ::flock(gFd, LOCK_UN);
  if (appended && gLinesRead) gLines[key] = std::move(line);
  return appended;
}

bool CloseOutputRecord(std::string& error) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gFd < 0) return true;
  const bool flushed = ::fdatasync(gFd) == 0;
  if (!flushed) error = std::strerror(errno);
  ::close(gFd);
  gFd = -1;
  if (!flushed) return false;
  std::string folderError;
  return SyncFolderOf(gRecordPath, folderError) || ((error = folderError), false);
}

int32_t OutputsJudgedByTime() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gJudgedByTime;
}

}  // namespace rk
