#include "isohost/warnings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "isoliner/settings.h"
#include "syscalls/retry.h"
#include "textfiles/node_lines.h"
#include "textfiles/textfiles.h"

namespace {

constexpr std::size_t kLineEndProbe = 64 * 1024;
constexpr char kEndOfFile = 26;
constexpr int kHeaderLineCapacity = 255;  // as the contour run passes over header lines
constexpr std::size_t kLevelLineProbe = 4096;

// An open descriptor of a regular file; otherwise none, and Problem() says
// why. Anything else is never opened: a FIFO's open may wait, and even one
// that does not is a reader its writer sees come and go (SIGPIPE once it
// closes); a device may act on an open. The type is checked again on the
// open file, in case the name changed in between.
class RegularFile {
 public:
  explicit RegularFile(const std::string& name) {
    struct stat named {};
    if (stat(name.c_str(), &named) != 0) {
      problem_ = std::strerror(errno);
      return;
    }
    if (!S_ISREG(named.st_mode)) {
      problem_ = "not a regular file";
      return;
    }
    fd_ = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      problem_ = std::strerror(errno);
    } else if (fstat(fd_, &status_) != 0 || !S_ISREG(status_.st_mode)) {
      close(fd_);
      fd_ = -1;
      problem_ = "not a regular file";
    }
  }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Problem() const { return problem_; }
  off_t Size() const { return status_.st_size; }
  // The name through which this very file opens again.
  std::string ProcName() const { return "/proc/self/fd/" + std::to_string(fd_); }
  // Up to limit bytes from the start.
  std::string Head(std::size_t limit) const {
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
      const ssize_t n =
          RetryOnEintr([&] { return pread(fd_, bytes.data() + got, limit - got, static_cast<off_t>(got)); });
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  int fd_ = -1;
  struct stat status_ {};
  std::string problem_;
};

// The settings isoliner reads in this folder, as it reads them: the
// defaults when there is no file or it is damaged. Nothing when the name
// holds something other than a regular file, which isoliner may not read.
std::optional<Settings> FolderSettings() {
  struct stat status {};
  if (stat(kSettingsFileName, &status) == 0 && !S_ISREG(status.st_mode)) return std::nullopt;
  Settings settings;
  LoadSettings(settings);
  return settings;
}

// A value in few digits: the levels and grid values are 40-bit reals, whose
// shortest double forms are long.
std::string Short(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.8g", value);
  return text;
}

std::string Range(double low, double high) {
  return low == high ? Short(low) : Short(low) + " to " + Short(high);
}

// The level line of a level file that holds nothing else; nothing when the
// file cannot be read or holds more.
std::optional<std::string> LoneLevelLine(const std::string& name) {
  const RegularFile file(name);
  if (!file.IsOpen()) return std::nullopt;
  const std::string head = file.Head(kLevelLineProbe);
  const std::size_t end = head.find('\n');
  if (end == std::string::npos || static_cast<off_t>(end + 1) != file.Size()) return std::nullopt;
  return head.substr(0, end);
}

struct DataRange {
  std::string problem;  // why there is no range
  double low = 0;
  double high = 0;
  long nodes = 0;
};

// The values isoliner read from the grid of settings: the header passed
// over, then every node line's value at the data column, read the way the
// contour run reads them (a missing number is 0).
DataRange ReadDataRange(const Settings& settings) {
  DataRange range;
  const RegularFile file(settings.InputFile);
  if (!file.IsOpen()) {
    range.problem = Printable(settings.InputFile) + " cannot be read (" + file.Problem() + ")";
    return range;
  }
  CollectIoError();
  TextReader grid;
  grid.Open(file.ProcName());
  for (int k = 1; k <= settings.SkipLines; ++k) {
    grid.ReadText(kHeaderLineCapacity);
    grid.SkipLine();
  }
  const long nodes = static_cast<long>(settings.GridsI) * std::max<long>(settings.GridsJ, 1);
  bool failed = CollectIoError() == kErrorDiskRead;
  NodeLineReader nodeLines(grid);
  for (long k = 0; k < nodes && !failed; ++k) {
    const double value = nodeLines.Read(settings.DataColumn);
    // The run goes on after a number it cannot read ("File read error !"),
    // with the value read so far; a failing read is no data at all.
    failed = CollectIoError() == kErrorDiskRead;
    range.low = k == 0 ? value : std::min(range.low, value);
    range.high = k == 0 ? value : std::max(range.high, value);
  }
  range.nodes = nodes;
  grid.Close();
  if (failed || CollectIoError() != 0) range.problem = Printable(settings.InputFile) + " cannot be read";
  return range;
}

std::string DataText(const Settings& settings) {
  const DataRange range = ReadDataRange(settings);
  if (!range.problem.empty()) return "the data range: " + range.problem;
  const std::string where =
      "column " + std::to_string(settings.DataColumn) + " of " + Printable(settings.InputFile);
  if (range.low == range.high) {
    return "the data: every one of the " + std::to_string(range.nodes) + " nodes reads as " + Short(range.low) +
           " (" + where + ")";
  }
  return "the data range " + Range(range.low, range.high) + " (" + where + ", " + std::to_string(range.nodes) +
         " nodes)";
}

}  // namespace

bool HasLineFeedsOnly(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kEndOfFile));
  return bytes.find('\n') != std::string_view::npos && bytes.find('\r') == std::string_view::npos;
}

std::optional<std::string> LineEndWarning() {
  const std::optional<Settings> settings = FolderSettings();
  if (!settings) return std::nullopt;
  const RegularFile grid(settings->InputFile);
  if (!grid.IsOpen() || !HasLineFeedsOnly(grid.Head(kLineEndProbe))) return std::nullopt;
  return Printable(settings->InputFile) +
         " has LF line ends; isoliner reads it as one line: convert with `isocontour` or `sed 's/$/\\r/'`";
}

std::optional<std::string> NoLevelReachedWarning(const Registration& registration) {
  double low = 0, high = 0;
  int levels = 0;
  for (const FileRecord& file : registration.files) {
    if (!file.added) continue;
    const std::optional<std::string> line = LoneLevelLine(file.name);
    if (!line) return std::nullopt;
    const double level = std::strtod(line->c_str(), nullptr);
    low = levels == 0 ? level : std::min(low, level);
    high = levels == 0 ? level : std::max(high, level);
    ++levels;
  }
  if (levels == 0) return std::nullopt;
  const std::string levelText = (levels == 1 ? "the level " : "the levels ") + Range(low, high);
  const std::optional<Settings> settings = FolderSettings();
  const std::string data = settings ? DataText(*settings) : "the data range (no settings file names the grid)";
  return "no level reached the grid: check " + levelText + " against " + data;
}

void WarnOfLineEnds() {
  if (const auto warning = LineEndWarning()) std::fprintf(stderr, "isohost: %s\n", warning->c_str());
}

void WarnIfNoLevelReached(const Registration& registration) {
  if (const auto warning = NoLevelReachedWarning(registration)) {
    std::fprintf(stderr, "isohost: %s\n", warning->c_str());
  }
}
