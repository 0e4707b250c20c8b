#include "isocontour/job.h"

#include <fcntl.h>
#include <glob.h>
#include <stdio.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/host.h"
#include "isocontour/screen.h"
#include "isohost/terminal_child.h"
#include "numtext/numtext.h"
#include "syscalls/syscalls.h"

namespace {

constexpr char kSettingsName[] = "$ISOL$.CFG";
constexpr int kGridField = 16;
constexpr int kSettingsReal = 23;
constexpr std::size_t kLevelHeaderBytes = 18;  // the level value and CR LF
constexpr std::size_t kSegmentLineBytes = 70;  // four fields of 16 and a blank each, CR LF
constexpr std::size_t kShownMessages = 10;
constexpr int kFramePixels = 600;  // the longer side of the frame the host is told

long double Stored(long double x) { return FromReal6(ToReal6(x)); }

std::string Joined(const std::string& folder, const std::string& name) {
  return name.empty() || name[0] == '/' || folder == "." ? name : folder + "/" + name;
}

bool WriteAll(int fd, const char* data, std::size_t size) { return SysWriteAll(fd, data, size) == size; }

// A file written whole under a temporary name of this process's own,
// created fresh (never through a link), then renamed over name.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& name)
      : name_(name), temporary_(name + ".isocontour-" + std::to_string(getpid())) {
    unlink(temporary_.c_str());  // one left by a process of this number that did not end
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) error_ = errno;
  }
  ~ReplacingFile() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(temporary_.c_str());
    }
  }
  bool Write(const std::string& text) {
    if (fd_ >= 0 && error_ == 0 && !WriteAll(fd_, text.data(), text.size())) error_ = errno ? errno : ENOSPC;
    return error_ == 0;
  }
  // Closes and renames into place; false with the reason in error.
  bool Commit(std::string& error) {
    if (fd_ >= 0 && close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
    if (error_ == 0 && rename(temporary_.c_str(), name_.c_str()) != 0) error_ = errno;
    if (error_ == 0) return true;
    unlink(temporary_.c_str());
    error = "cannot write " + name_ + ": " + std::strerror(error_);
    return false;
  }

 private:
  std::string name_;
  std::string temporary_;
  int fd_ = -1;
  int error_ = 0;
};

std::string SettingsInt(int n) { return FormatInt(n, 0) + "\r\n"; }
std::string SettingsReal(long double x) { return FormatReal(x, kSettingsReal) + "\r\n"; }

// Frame size per node and row, in proportion to the grid's spacing, the
// longer side about kFramePixels.
void FrameScale(const GridFile& file, int& perColumn, int& perRow) {
  const long double width = file.columns * file.dx;
  const long double height = file.rows * file.dy;
  const long double scale = kFramePixels / std::max(width, height);
  perColumn = std::max(1, static_cast<int>(std::lround(static_cast<double>(file.dx * scale))));
  perRow = std::max(1, static_cast<int>(std::lround(static_cast<double>(file.dy * scale))));
}

bool PendingStop(int& signal) {
  sigset_t pending;
  sigpending(&pending);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    if (sigismember(&pending, s)) {
      signal = s;
      return true;
    }
  }
  return false;
}

// The user's settings file, moved aside for the job and put back after it.
// The moves are renames, atomic and never through a link; the host signals
// are blocked throughout, so only SIGKILL can leave it aside (under a name
// that says so).
class SettingsAside {
 public:
  explicit SettingsAside(const std::string& folder) : name_(Joined(folder, kSettingsName)) {
    struct stat status {};
    if (lstat(name_.c_str(), &status) != 0) return;  // none to keep
    const std::string stem = Joined(folder, std::string(kSettingsName) + ".kept-by-isocontour-" +
                                                std::to_string(getpid()));
    // Never over another name: one left by an earlier job may hold a user's settings.
    for (int n = 0; n < 100 && !kept_; ++n) {
      aside_ = n == 0 ? stem : stem + "." + std::to_string(n);
      if (renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, aside_.c_str(), RENAME_NOREPLACE) == 0) {
        kept_ = true;
      } else if (errno != EEXIST) {
        break;
      }
    }
    failed_ = !kept_;
    if (failed_) error_ = "cannot move " + name_ + " aside for the job: " + std::strerror(errno);
  }
  ~SettingsAside() {
    if (failed_) return;  // the user's file was never touched
    if (!kept_) {
      unlink(name_.c_str());  // the job's own, as isoliner saved it
    } else if (rename(aside_.c_str(), name_.c_str()) != 0) {
      // A folder (or a file over a folder) is not renamed over the other kind.
      unlink(name_.c_str());
      rename(aside_.c_str(), name_.c_str());
    }
  }
  const std::string& Name() const { return name_; }
  // False, with the reason, when the user's file could not be moved aside.
  bool Ready(std::string& error) const {
    error = error_;
    return !failed_;
  }

 private:
  std::string name_;
  std::string aside_;
  bool kept_ = false;
  bool failed_ = false;
  std::string error_;
};

bool MoveFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  std::string text, error;
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  ReplacingFile out(to);
  char buffer[1 << 16];
  ssize_t n;
  bool ok = true;
  while ((n = RetryOnEintr([&] { return read(in, buffer, sizeof buffer); })) > 0) {
    ok = ok && out.Write(std::string(buffer, static_cast<std::size_t>(n)));
  }
  close(in);
  ok = ok && n == 0 && out.Commit(error);
  if (ok) unlink(from.c_str());
  return ok;
}

std::string Suffix(int r) { return (r < 10 ? "0" : "") + std::to_string(r); }

// What the run's screen and end said, as lines naming the file.
void ScreenProblems(const RunScreen& screen, const GridFile& file, const JobOptions& options,
                    std::vector<std::string>& problems) {
  const auto& messages = screen.Messages();
  for (std::size_t i = 0; i < messages.size() && i < kShownMessages; ++i) {
    const ScreenMessage& m = messages[i];
    if (m.text.rfind("File read error", 0) == 0) {
      problems.push_back(file.path + ": row " + std::to_string(m.row) + ": " + m.text +
                         " (a node line there holds a number isoliner cannot read)");
    } else if (m.text.rfind("File open error", 0) == 0) {
      problems.push_back("isoliner: " + m.text + " (" + file.path + " or a level file in " + options.workdir +
                         " cannot be opened)");
    } else if (m.text.rfind("File write error", 0) == 0) {
      problems.push_back("isoliner: " + m.text + " (a level file in " + options.workdir + ", at row " +
                         std::to_string(m.row) + ")");
    } else {
      problems.push_back("isoliner: " + m.text);
    }
  }
  if (messages.size() > kShownMessages) {
    problems.push_back("isoliner: " + std::to_string(messages.size() - kShownMessages) + " more messages");
  }
}

struct RunOutcome {
  bool ok = false;
  Registration registration;
};

RunOutcome RunOnce(const GridFile& file, const LevelRun& run, const std::string& outputFile,
                   const JobOptions& options, std::vector<std::string>& problems) {
  RunOutcome outcome;
  HostSegment segment;
  const int number = segment.CreateFree(static_cast<std::uint16_t>(getpid()));
  if (number < 0) {
    problems.push_back(std::string("cannot create a host segment: ") + std::strerror(errno));
    return outcome;
  }
  WriteHostSignature(segment.Data());
  RunScreen screen;
  const std::vector<std::string> command = {options.isoliner, "0", std::to_string(number)};
  // isoliner runs in the working folder: the settings file and the names
  // in it are read from there.
  const ChildRun child = RunChildOnTerminal(
      command,
      [&](std::string_view output) {
        if (options.showForm) WriteAll(STDOUT_FILENO, output.data(), output.size());
        return screen.Feed(output);
      },
      options.workdir);
  // Read from the object, not the mapping: another process may have cut it,
  // and touching a mapping past the object's end is SIGBUS.
  std::vector<std::uint8_t> image(kSegmentSize, 0);
  const bool whole = segment.ObjectSize() >= static_cast<long long>(kSegmentSize) &&
                     segment.CopyOut(image.data()) == kSegmentSize;
  segment = HostSegment();
  HostSegment::Remove(static_cast<std::uint16_t>(number));
  if (!whole) {
    problems.push_back("the host segment " + std::to_string(number) + " was cut short while isoliner ran");
    return outcome;
  }
  if (!child.started) {
    problems.push_back(child.error);
    return outcome;
  }
  ScreenProblems(screen, file, options, problems);
  const std::size_t runtime = screen.Tail().find("Runtime error");
  if (runtime != std::string::npos) problems.push_back("isoliner: " + screen.Tail().substr(runtime));
  if (child.end.signal) {
    problems.push_back("isoliner was killed by signal " + std::to_string(child.end.signal) + " (" +
                       SignalName(child.end.signal) + ")");
  } else if (child.end.exitCode != 0) {
    problems.push_back("isoliner ended with exit code " + std::to_string(child.end.exitCode));
  }
  outcome.registration = ReadRegistration(image.data(), 0);
  bool listed = static_cast<int>(outcome.registration.files.size()) == run.count;
  for (int r = 0; listed && r < run.count; ++r) {
    listed = outcome.registration.files[static_cast<std::size_t>(r)].name == outputFile + Suffix(r + 1) + ".DAT";
  }
  if (!listed && problems.empty()) {
    problems.push_back("isoliner registered " + std::to_string(outcome.registration.files.size()) + " of " +
                       std::to_string(run.count) + " level files");
  }
  outcome.ok = listed && problems.empty() && child.end.exitCode == 0;
  return outcome;
}

}  // namespace

std::string LevelFileName(const std::string& base, int number, int total) {
  std::string digits = std::to_string(number);
  const std::size_t width = std::max<std::size_t>(2, std::to_string(total).size());
  return base + std::string(width - std::min(width, digits.size()), '0') + digits + ".DAT";
}

bool WriteGridFile(const Grid& grid, const std::string& name, GridFile& file, std::string& error) {
  file.columns = grid.columns;
  file.rows = grid.rows;
  file.dataColumn = 3;
  file.skipLines = 0;
  file.dx = Stored(grid.dx);
  file.dy = Stored(grid.dy);
  file.x0 = Stored(grid.x0 - grid.dx);
  file.y0 = Stored(grid.y0 - grid.dy);
  // The coordinates isoliner gives the nodes, texts made once per column and row.
  std::vector<std::string> xTexts(static_cast<std::size_t>(grid.columns));
  for (int i = 0; i < grid.columns; ++i) {
    xTexts[static_cast<std::size_t>(i)] = FormatReal6(ToReal6(file.x0 + (i + 1) * file.dx), kGridField) + " ";
  }
  ReplacingFile out(name);
  std::string chunk;
  chunk.reserve(1 << 20);
  const double* z = grid.z.data();
  for (int j = 0; j < grid.rows; ++j) {
    const std::string yText = FormatReal6(ToReal6(file.y0 + (j + 1) * file.dy), kGridField) + " ";
    for (int i = 0; i < grid.columns; ++i) {
      chunk += xTexts[static_cast<std::size_t>(i)];
      chunk += yText;
      chunk += FormatReal6(Real6FromDouble(*z++), kGridField);
      chunk += "\r\n";
    }
    if (chunk.size() > (1 << 20) - 1024) {
      out.Write(chunk);
      chunk.clear();
    }
  }
  out.Write(chunk);
  return out.Commit(error);
}

std::string SettingsText(const GridFile& file, const std::string& outputFile, const LevelRun& run) {
  int perColumn = 1, perRow = 1;
  FrameScale(file, perColumn, perRow);
  return file.inputFile + "\r\n" + outputFile + "\r\n" + SettingsInt(file.dataColumn) +
         SettingsInt(file.skipLines) + SettingsInt(file.columns) + SettingsInt(file.rows) + SettingsReal(file.x0) +
         SettingsReal(file.y0) + SettingsReal(file.dx) + SettingsReal(file.dy) + SettingsReal(run.minimum) +
         SettingsReal(run.increment) + SettingsInt(run.count) + SettingsInt(100) + SettingsInt(100) +
         SettingsInt(perColumn) + SettingsInt(perRow) + "No\r\nYes\r\n";
}

std::vector<std::string> SettingsLeftAside(const std::string& folder) {
  std::vector<std::string> names;
  const std::string prefix = std::string(kSettingsName) + ".kept-by-isocontour-";
  glob_t found{};
  // glob's own characters in the prefix ('$' is none) need no quoting.
  if (glob(Joined(folder, prefix + "*").c_str(), 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) {
      const std::string name = found.gl_pathv[i];
      const long pid = std::strtol(name.c_str() + name.rfind(prefix) + prefix.size(), nullptr, 10);
      if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) names.push_back(name);
    }
  }
  globfree(&found);
  return names;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

bool FolderLock::Take(const std::string& folder) {
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return true;  // a folder that cannot be used is reported when its files are written
  bool said = false;
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    int signal = 0;
    if (PendingStop(signal)) return false;
    if (!said) std::fprintf(stderr, "isocontour: waiting for another isocontour in %s\n", Printable(folder).c_str());
    said = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

JobResult RunJob(const GridFile& file, const LevelPlan& plan, const JobOptions& options) {
  JobResult result;
  const int total = static_cast<int>(plan.levels.size());
  for (int n = 0; n < total; ++n) {
    result.levels.push_back({plan.levels[static_cast<std::size_t>(n)], LevelFileName(options.outputBase, n + 1, total)});
  }
  {
    SettingsAside aside(options.workdir);
    std::string asideError;
    bool ok = aside.Ready(asideError);
    if (!ok) result.problems.push_back(asideError);
    for (std::size_t k = 0; k < plan.runs.size() && ok; ++k) {
      const LevelRun& run = plan.runs[k];
      int signal = 0;
      if (PendingStop(signal)) {
        result.problems.push_back(std::string("stopped by SIG") + sigabbrev_np(signal) + " before run " +
                                  std::to_string(k + 1) + " of " + std::to_string(plan.runs.size()));
        ok = false;
        break;
      }
      const std::string outputFile = ".isocontour-" + std::to_string(getpid()) + "-" + std::to_string(k + 1) + "-";
      std::string error;
      ReplacingFile settings(aside.Name());
      settings.Write(SettingsText(file, outputFile, run));
      if (!settings.Commit(error)) {
        result.problems.push_back(error);
        ok = false;
        break;
      }
      const RunOutcome outcome = RunOnce(file, run, outputFile, options, result.problems);
      ok = outcome.ok;
      if (ok) result.registration = outcome.registration;
      // Whatever the run left is moved to its name, as isoliner leaves it.
      for (int r = 0; r < run.count; ++r) {
        LevelResult& level = result.levels[static_cast<std::size_t>(run.firstLevel + r)];
        const std::string temporary = Joined(options.workdir, outputFile + Suffix(r + 1) + ".DAT");
        struct stat status {};
        if (lstat(temporary.c_str(), &status) != 0) continue;
        if (!MoveFile(temporary, level.file)) {
          result.problems.push_back("cannot move " + temporary + " to " + level.file + ": " + std::strerror(errno));
          ok = false;
          continue;
        }
        const std::size_t size = static_cast<std::size_t>(status.st_size);
        level.segments = size > kLevelHeaderBytes ? (size - kLevelHeaderBytes) / kSegmentLineBytes : 0;
        level.written = outcome.ok;
      }
    }
    result.ok = ok;
  }
  return result;
}
