// Test support: runs a program with its output and errors in files, in a
// folder of its own, and waits for it with a safety limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"

extern char** environ;

namespace testing_support {

inline std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteAll(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

inline bool Exists(const std::string& name) {
  struct stat status {};
  return stat(name.c_str(), &status) == 0;
}

inline bool SegmentExists(std::uint16_t segment) { return Exists("/dev/shm" + SegmentObjectName(segment)); }

// A segment number free now: made and removed at once.
inline std::uint16_t FreeSegmentNumber() {
  HostSegment probe;
  const int number = probe.CreateFree(static_cast<std::uint16_t>(getpid() * 31));
  HostSegment::Remove(static_cast<std::uint16_t>(number));
  return static_cast<std::uint16_t>(number);
}

// A fresh folder under /tmp, removed with its contents at the end.
class Folder {
 public:
  Folder() {
    char name[] = "/tmp/isohost-test-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~Folder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A program started in folder with standard input /dev/null and its output
// and errors in the files "stdout" and "stderr" there.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const Folder& folder) : folder_(folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.Path().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && exitCode_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The exit code, 128 + the signal's number when killed, -1 when it still
  // runs after timeoutMs (a hang: the test fails rather than waits forever).
  int Wait(int timeoutMs = 20000) {
    for (int waited = 0; exitCode_ < 0 && waited <= timeoutMs; waited += 5) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exitCode_;
  }
  void Signal(int signal) const { kill(pid_, signal); }
  pid_t Pid() const { return pid_; }
  std::string Output() const { return ReadAll(folder_ / "stdout"); }
  std::string Errors() const { return ReadAll(folder_ / "stderr"); }

 private:
  const Folder& folder_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

// Waits until name exists; false after timeoutMs.
inline bool WaitForFile(const std::string& name, int timeoutMs = 10000) {
  for (int waited = 0; waited <= timeoutMs; waited += 5) {
    if (Exists(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

inline std::string BinPath(const std::string& program) { return std::string(TEST_BIN_DIR) + "/" + program; }

}  // namespace testing_support
