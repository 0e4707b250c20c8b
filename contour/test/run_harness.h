// Runs ProcessGrid in a child process, in a folder of its own, with keys
// from a file and the screen and standard output caught in files, so that
// the run-time error stop and the console's end of input can end it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "contour/contour.h"
#include "contour/pipeline.h"
#include "contour/run_memory.h"

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/contour_run_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~TempDir() { RemoveTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(*this / name, std::ios::binary);
    out << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& name) const {
    struct stat info;
    return lstat((*this / name).c_str(), &info) == 0;
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
      }
      closedir(dir);
    }
    return names;
  }

 private:
  static void RemoveTree(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = path + "/" + name;
        struct stat info;
        if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
          RemoveTree(child);
        } else {
          unlink(child.c_str());
        }
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  }

  std::string path_;
};

// An 80 x 25 screen fed with the console's bytes: text at the cursor, the
// cursor moves of ESC [ r ; c H and ESC [ H, ESC [ 2 J; every other sequence
// is passed over.
class ScreenModel {
 public:
  explicit ScreenModel(const std::string& bytes) : cells_(25, std::string(80, ' ')) {
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      const char c = bytes[k];
      if (c == '\x1b' && k + 1 < bytes.size() && bytes[k + 1] == '[') {
        k = Control(bytes, k + 2);
      } else if (c == '\r') {
        column_ = 0;
      } else if (c == '\n') {
        if (row_ < 24) ++row_;
      } else if (static_cast<unsigned char>(c) >= 32) {
        if (column_ < 80) cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
        ++column_;
      }
    }
  }
  // Row r (1-based) without its trailing blanks.
  std::string Row(int r) const {
    std::string text = cells_[static_cast<std::size_t>(r - 1)];
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

 private:
  // The sequence whose parameters start at k; returns its last index.
  std::size_t Control(const std::string& bytes, std::size_t k) {
    const bool privateMode = k < bytes.size() && bytes[k] == '?';
    if (privateMode) ++k;
    std::vector<int> numbers(1, 0);
    for (; k < bytes.size(); ++k) {
      const char c = bytes[k];
      if (c >= '0' && c <= '9') {
        numbers.back() = numbers.back() * 10 + (c - '0');
      } else if (c == ';') {
        numbers.push_back(0);
      } else if (c >= '@' && c <= '~') {
        Apply(c, numbers, privateMode);
        return k;
      }
    }
    return k;
  }
  void Apply(char final, const std::vector<int>& n, bool privateMode) {
    if (privateMode) return;
    if (final == 'H' || final == 'f') {
      row_ = n[0] > 0 ? n[0] - 1 : 0;
      column_ = n.size() > 1 && n[1] > 0 ? n[1] - 1 : 0;
    } else if (final == 'J' && n[0] == 2) {
      for (std::string& line : cells_) line.assign(80, ' ');
    }
  }

  std::vector<std::string> cells_;
  int row_ = 0;
  int column_ = 0;
};

// How the child ended: kExitRunEnd + RunEnd, or the console's own codes
// (255 when a key wait found the keys used up, an error number after the
// run-time error stop).
inline constexpr int kExitRunEnd = 64;
inline int ExitFor(RunEnd end) { return kExitRunEnd + static_cast<int>(end); }

struct RunSetup {
  std::string keys;                  // typed in order; none left ends a key wait
  long fileSizeLimit = 0;            // RLIMIT_FSIZE of the child in bytes, 0 = none
  RunAllocator allocator = nullptr;  // the run's allocator in the child
  int pendingError = 0;              // left pending before the run starts
  contour_rows::RunThreads division = {0, 0};  // the run's threads and block rows; threads 0: as chosen
};

struct RunResult {
  int exitCode = -1;
  std::string screen;  // the console's bytes
  std::string output;  // standard output: the run-time error message
  std::string Row(int row) const { return ScreenModel(screen).Row(row); }
};

// A run allocator that finds memory for the next allocationsLeft
// allocations only.
inline int allocationsLeft = 0;
inline void* LimitedAllocator(std::size_t bytes) {
  if (allocationsLeft == 0) return nullptr;
  --allocationsLeft;
  return ::operator new(bytes);
}

// Runs ProcessGrid(settings) in dir.
inline RunResult RunProcessGrid(const TempDir& dir, const ContourJob& settings, const RunSetup& setup = {}) {
  TempDir io;
  io.Write("keys", setup.keys);
  const pid_t pid = fork();
  if (pid == 0) {
    const int keys = open((io / "keys").c_str(), O_RDONLY);
    const int screen = open((io / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int output = open((io / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (keys < 0 || screen < 0 || output < 0 || dup2(output, 1) < 0 || chdir(dir.Path().c_str()) != 0)
      _exit(120);
    if (setup.fileSizeLimit > 0) {
      std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
      const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
    }
    if (setup.allocator != nullptr) SetRunAllocator(setup.allocator);
    if (setup.division.threads > 0) contour_rows::SetRunThreads(setup.division);
    ConsoleAttach(keys, screen);
    ConsoleStartup();
    if (setup.pendingError != 0) SetIoError(setup.pendingError);
    const RunEnd end = ProcessGrid(settings);
    ConsoleShutdown();
    _exit(ExitFor(end));
  }
  RunResult result;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.screen = io.Read("screen");
  result.output = io.Read("output");
  return result;
}
