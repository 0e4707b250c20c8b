// What the tests share (library testing): scratch folders and files, the
// build's programs started in a folder or through the shell, the processes
// they leave behind, free host segment numbers and the screen the console's
// bytes draw. Nothing here needs a terminal: the pseudo-terminal harness is
// testing/terminal.h, a library of its own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Files and folders.

std::string ReadAll(const std::string& path);  // empty when it cannot be read
void WriteAll(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);  // follows a link
// Waits until path exists; false after timeoutMs.
bool WaitForFile(const std::string& path, int timeoutMs = 10000);

// The lines, each ended by CR LF.
std::string Lines(const std::vector<std::string>& lines);

// A fresh folder under /tmp, removed with everything in it (links are
// removed, never followed).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;  // the name itself, a link not followed
  std::set<std::string> Names() const;         // every entry but . and ..

 private:
  std::string path_;
};

// ---------------------------------------------------------------------------
// Programs.

// The build's program of that name, in its bin/.
std::string BinPath(const std::string& program);

// word between single quotes, for the shell.
std::string Quoted(const std::string& word);
// The shell's printf text that gives bytes (every byte as an octal escape).
std::string PrintfText(const std::string& bytes);

// A program started in folder with standard input /dev/null and its output
// and errors in the files "stdout" and "stderr" there; killed and reaped at
// the end if it still runs.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const TempDir& folder);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The exit code, 128 + the signal's number when killed, -1 when it still
  // runs after timeoutMs (a hang: the test fails rather than waits forever).
  int Wait(int timeoutMs = 20000);
  void Signal(int signal) const;
  pid_t Pid() const { return pid_; }
  std::string Output() const;
  std::string Errors() const;

 private:
  const TempDir& folder_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

// Runs script with /bin/sh in dir, in a process group of its own, and
// returns the shell's exit code (128 + the signal's number when it was
// killed), or -1 when it did not end within timeoutMs (the group is then
// killed). Every process of the group must be gone by the end.
int RunScript(const std::string& dir, const std::string& script, int timeoutMs = 30000);

// Orphans of the programs under test become this process's children, so
// that a process left behind can be seen (and is not left to run).
void AdoptOrphans();
// The processes whose parent is parent, each with its command line and
// state.
struct ProcessInfo {
  pid_t pid;
  std::string description;
};
std::vector<ProcessInfo> ChildrenOf(pid_t parent);
// The processes left behind as this process's children (see AdoptOrphans),
// after waiting up to a second for them to end; each found is killed and
// reaped.
std::vector<std::string> ProcessesLeftBehind();

// ---------------------------------------------------------------------------
// The host's segment.

// Numbers no segment has now, count of them, all different: made and
// removed at once. Tests run in parallel processes, so the search starts
// from the process id and neighbours rarely probe the same numbers.
std::vector<std::uint16_t> FreeSegmentNumbers(int count);
std::uint16_t FreeSegmentNumber();
bool SegmentExists(std::uint16_t segment);
// The level file names in the file list of a segment image, entries 1 to
// the count (none for a damaged count).
std::vector<std::string> RegisteredNames(const std::vector<std::uint8_t>& image);

// ---------------------------------------------------------------------------
// The screen.

// An 80 x 25 screen fed with the console's bytes: text at the cursor, the
// cursor moves of ESC [ r ; c H and ESC [ H, ESC [ 2 J; every other sequence
// is passed over.
class ScreenModel {
 public:
  explicit ScreenModel(const std::string& bytes);
  // Row r (1-based) without its trailing blanks.
  std::string Row(int r) const;

 private:
  // The sequence whose parameters start at k; returns its last index.
  std::size_t Control(const std::string& bytes, std::size_t k);
  void Apply(char final, const std::vector<int>& n, bool privateMode);

  std::vector<std::string> cells_;
  int row_ = 0;
  int column_ = 0;
};
