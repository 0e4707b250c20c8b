// Support for the fault tests: the real programs started as a user's script
// starts them (through the shell, `printf 'Y\r' | isohost ...`), in a scratch
// folder, and checks of what they leave behind: level files, the settings
// file, the host's segment and processes.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "contour/test/run_harness.h"  // TempDir, ScreenModel
#include "host/host.h"
#include "isoliner/test/settings_lines.h"

inline std::string Bin(const std::string& program) { return std::string(TEST_BIN_DIR) + "/" + program; }

// The programs started here run the contour run on four threads, whatever
// the machine's cores, unless the caller chose otherwise: every fault is met
// by the threaded run as well (the run on one thread is held to the same
// bytes by the contour tests).
inline const bool kRunOnThreads = setenv("ISOLINER_THREADS", "4", 0) == 0;

// word between single quotes, for the shell.
inline std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The shell's printf text that gives bytes (every byte as an octal escape).
inline std::string PrintfText(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\%03o", c);
    out += escape;
  }
  return out;
}

inline int StatusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Orphans of the programs under test become this process's children, so
// that a process left behind can be seen (and is not left to run).
inline void AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

// The processes whose parent is parent, each with its command line and
// state.
struct ProcessInfo {
  pid_t pid;
  std::string description;
};
inline std::vector<ProcessInfo> ChildrenOf(pid_t parent) {
  std::vector<ProcessInfo> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::string folder = "/proc/" + std::string(entry->d_name);
    std::ifstream stat(folder + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: comm may hold blanks, so read from its ')'.
    const std::size_t close = line.rfind(')');
    char state = 0;
    int ppid = 0;
    if (close == std::string::npos || std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 ||
        ppid != parent) {
      continue;
    }
    std::ifstream cmdline(folder + "/cmdline");
    std::string words((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    for (char& c : words) c = c == '\0' ? ' ' : c;
    children.push_back({pid, words + "(" + state + ")"});
  }
  closedir(proc);
  return children;
}

// The processes left behind as this process's children (see AdoptOrphans),
// after waiting up to a second for them to end; each found is killed and
// reaped.
inline std::vector<std::string> ProcessesLeftBehind() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const std::vector<ProcessInfo> children = ChildrenOf(getpid());
    if (children.empty() || std::chrono::steady_clock::now() >= deadline) {
      std::vector<std::string> found;
      for (const ProcessInfo& child : children) {
        found.push_back(child.description);
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
      }
      return found;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Runs script with /bin/sh in dir, in a process group of its own, and
// returns the shell's exit code (128 + the signal's number when it was
// killed), or -1 when it did not end within timeoutMs (the group is then
// killed). Every process of the group must be gone by the end.
inline int RunScript(const std::string& dir, const std::string& script, int timeoutMs = 30000) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  pid_t got = 0;
  while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (got != pid) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the script did not end within " << timeoutMs << " ms: " << script;
    return -1;
  }
  // A member of the group still running was left behind by the script.
  for (int tries = 0; kill(-pid, 0) == 0 && tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (kill(-pid, 0) == 0) {
    kill(-pid, SIGKILL);
    ADD_FAILURE() << "a process of the script was left running: " << script;
  }
  return StatusCode(status);
}

// ---------------------------------------------------------------------------
// The host's segment.

// A number no segment has now.
inline std::uint16_t FreeSegmentNumber() {
  HostSegment probe;
  const int segment = probe.CreateFree(static_cast<std::uint16_t>(getpid() * 7 + 0x4000));
  EXPECT_GE(segment, 0);
  HostSegment::Remove(static_cast<std::uint16_t>(segment));
  return static_cast<std::uint16_t>(segment);
}

inline bool SegmentExists(std::uint16_t segment) {
  struct stat info;
  return stat(("/dev/shm" + SegmentObjectName(segment)).c_str(), &info) == 0;
}

// The level file names in the file list of a segment image, entries 1 to
// the count (none for a damaged count).
inline std::vector<std::string> RegisteredNames(const std::vector<std::uint8_t>& image) {
  std::vector<std::string> names;
  if (image.size() != kSegmentSize) return names;
  const auto count = static_cast<std::int16_t>(LoadWord(image.data(), kFileListOffset));
  for (int k = 1; k <= count && k <= kFileListCapacity; ++k) {
    const std::size_t at = FileEntryOffset(k);
    names.emplace_back(reinterpret_cast<const char*>(image.data() + at + 1), image[at]);
  }
  return names;
}

// ---------------------------------------------------------------------------
// isoliner under isohost, on pipes.

// The settings file lines, 1-based as in the file.
enum SettingsLine {
  kInputFileLine = 1,
  kOutputFileLine,
  kDataColumnLine,
  kSkipLinesLine,
  kGridsILine,
  kGridsJLine,
  kX0Line,
  kY0Line,
  kDxLine,
  kDyLine,
  kMinimumLine,
  kIncrementLine,
  kNumberOfLinesLine,
  kOriginXLine,
  kOriginYLine,
  kGridSizeXLine,
  kGridSizeYLine,
  kSymmetricalLine,
  kCoordinateLine,
};

// The settings file text: the defaults with the given lines replaced.
inline std::string SettingsFile(const std::vector<std::pair<SettingsLine, std::string>>& changes) {
  std::vector<std::string> lines = kDefaultLines;
  for (const auto& [line, text] : changes) lines[static_cast<std::size_t>(line - 1)] = text;
  return Lines(lines);
}

struct HostRun {
  int exitCode = -1;
  std::string output;                // standard output: isoliner's screen, then isohost's report
  std::string errors;                // isohost's standard error
  std::vector<std::uint8_t> segment;  // the segment after the run (--dump)
  bool segmentRemoved = false;

  // Row r of isoliner's screen as it stood when the console was shut down.
  std::string Row(int r) const {
    const std::size_t end = output.rfind("\x1b[?1049l");
    return ScreenModel(output.substr(0, end)).Row(r);
  }
  std::vector<std::string> Registered() const { return RegisteredNames(segment); }
};

struct HostSetup {
  std::string keys = "Y\r\r";  // typed into the form and at the messages
  std::string childPrefix;     // shell commands run before isoliner starts, under isohost
  std::string hostOptions;     // more options for isohost
  std::string hostCommand;     // a command isohost is started by (setpriv ...)
  std::string isohost;         // the isohost started, when not the build's
  std::string workDir;         // where the programs run, when not in the folder given
  int timeoutMs = 30000;
  std::uint16_t segment = 0;   // the host segment's number; 0: a free one
};

inline HostSetup Typing(const std::string& keys) {
  HostSetup setup;
  setup.keys = keys;
  return setup;
}

// isoliner started by the shell after prefix, under isohost: for limits.
inline HostSetup AfterShell(const std::string& prefix) {
  HostSetup setup;
  setup.childPrefix = prefix;
  return setup;
}

// `printf KEYS | isohost --no-svg --segment N --dump ... > ...` in dir.
inline HostRun RunUnderHost(const TempDir& dir, const HostSetup& setup = {}) {
  const std::uint16_t segment = setup.segment != 0 ? setup.segment : FreeSegmentNumber();
  std::string child;
  if (!setup.childPrefix.empty()) {
    child = " -- /bin/sh -c " + Quoted(setup.childPrefix + "; exec \"$0\" \"$@\"") + " " +
            Quoted(Bin("isoliner")) + " 0 {segment}";
  }
  const std::string io = dir / ".run";
  mkdir(io.c_str(), 0777);
  chmod(io.c_str(), 0777);  // also for an isohost run as another user
  // isoliner's standard output stays a pipe, as on a terminal no file size
  // limit applies to it; the pipe's status is that of its last command, so
  // isohost's exit code goes through a file.
  const std::string isohost = setup.isohost.empty() ? Bin("isohost") : setup.isohost;
  const std::string host = setup.hostCommand + " " + Quoted(isohost) + " --no-svg --segment " + std::to_string(segment) +
                           " --dump " + Quoted(io + "/segment") + " " + setup.hostOptions + child +
                           " 2> " + Quoted(io + "/errors");
  const std::string script = "printf '" + PrintfText(setup.keys) + "' | { " + host + "; echo $? > " +
                             Quoted(io + "/code") + "; } | cat > " + Quoted(io + "/output") +
                             "; exit $(cat " + Quoted(io + "/code") + ")";
  HostRun run;
  run.exitCode = RunScript(setup.workDir.empty() ? dir.Path() : setup.workDir, script, setup.timeoutMs);
  run.output = dir.Read(".run/output");
  run.errors = dir.Read(".run/errors");
  const std::string image = dir.Read(".run/segment");
  run.segment.assign(image.begin(), image.end());
  run.segmentRemoved = !SegmentExists(segment);
  RunScript(dir.Path(), "rm -rf .run");
  return run;
}

// ---------------------------------------------------------------------------
// What the files hold.

// Empty when text is a level file of whole lines: a first line of 18 bytes,
// then segment lines of 70, each ended by CR LF, nothing behind the last
// (an empty file has no partial line either); otherwise what is wrong.
inline std::string LevelFileDamage(const std::string& text) {
  std::size_t at = 0;
  for (int line = 1; at < text.size(); ++line) {
    const std::size_t length = line == 1 ? 18 : 70;
    if (text.size() - at < length) return "line " + std::to_string(line) + " is cut short";
    if (text.compare(at + length - 2, 2, "\r\n") != 0) {
      return "line " + std::to_string(line) + " is not " + std::to_string(length) + " bytes";
    }
    at += length;
  }
  return "";
}

// A grid file of one value a line, rows of ni nodes: value(i, j) for
// i = 1..ni, j = 1..nj, written straight to the file.
inline void WriteGrid(const std::string& path, int ni, int nj, const std::function<int(int, int)>& value) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      chunk += std::to_string(value(i, j));
      chunk += "\r\n";
    }
    if (chunk.size() > (1 << 16)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk;
}

// A tmpfs mounted in a mount namespace of this test process's own, so that
// nothing outside sees it and it goes when the process ends.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const char* size) : path_(path) {
    mkdir(path.c_str(), 0755);
    const std::string options = std::string("size=") + size;
    mounted_ = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("faults", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};
