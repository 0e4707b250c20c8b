// The real programs started as a user's script starts them (library
// testing): isoliner under isohost through the shell, `printf 'Y\r' |
// isohost ...`, in a scratch folder, and checks of what they leave behind:
// level files, the host's segment. For the fault tests of every folder.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testing/settings_lines.h"
#include "testing/testing.h"

// The programs started here run the contour run on four threads, whatever
// the machine's cores, unless the caller chose otherwise: every fault is met
// by the threaded run as well (the run on one thread is held to the same
// bytes by the contour tests).
inline const bool kRunOnThreads = setenv("ISOLINER_THREADS", "4", 0) == 0;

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

// The settings file text: the defaults with the given lines replaced, each
// ended by CR LF.
std::string SettingsFile(const std::vector<std::pair<SettingsLine, std::string>>& changes);

struct HostRun {
  int exitCode = -1;
  std::string output;                 // standard output: isoliner's screen, then isohost's report
  std::string errors;                 // isohost's standard error
  std::vector<std::uint8_t> segment;  // the segment after the run (--dump)
  bool segmentRemoved = false;

  // Row r of isoliner's screen as it stood when the console was shut down.
  std::string Row(int r) const;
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
  std::uint16_t segment = 0;  // the host segment's number; 0: a free one
};

HostSetup Typing(const std::string& keys);
// isoliner started by the shell after prefix, under isohost: for limits.
HostSetup AfterShell(const std::string& prefix);

// `printf KEYS | isohost --no-svg --segment N --dump ... > ...` in dir.
HostRun RunUnderHost(const TempDir& dir, const HostSetup& setup = {});

// Empty when text is a level file of whole lines: a first line of 18 bytes,
// then segment lines of 70, each ended by CR LF, nothing behind the last
// (an empty file has no partial line either); otherwise what is wrong.
std::string LevelFileDamage(const std::string& text);

// A grid file of one value a line, rows of ni nodes: value(i, j) for
// i = 1..ni, j = 1..nj, written straight to the file.
void WriteGrid(const std::string& path, int ni, int nj, const std::function<int(int, int)>& value);

// A tmpfs mounted in a mount namespace of this test process's own, so that
// nothing outside sees it and it goes when the process ends.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const char* size);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};
