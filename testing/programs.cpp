/*
 * Starts programs for tests and makes sure they end. Program spawns one directly, with its output
 * going to files in a folder, while RunScript runs a shell script in a process group of its own
 * and waits for it up to a time limit. AdoptOrphans, ChildrenOf and ProcessesLeftBehind work
 * together to find processes that outlived their parents: the first makes them children of this
 * process, the second lists children from /proc, and the third reports and kills those that
 * remain. Quoted and PrintfText make words and bytes fit for a shell command line.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "testing/child.h"
#include "testing/testing.h"

extern char** environ;

std::string BinPath(const std::string& program) { return std::string(TEST_BIN_DIR) + "/" + program; }

std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
      // added and the word reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string PrintfText(const std::string& bytes) {
  std::string out;
  // Unsigned, so that bytes above 127 are not sign-extended and keep to three digits; "Y\r"
  // becomes \131\015.
  for (const unsigned char c : bytes) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\%03o", c);
    out += escape;
  }
  return out;
}

Program::Program(const std::vector<std::string>& argv, const TempDir& folder) : folder_(folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Actions run in the order added, so the relative names stdout and stderr below are created in
  // the folder.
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

Program::~Program() {
  // Once Wait has collected the exit code, the pid may belong to another process and must not be
  // killed.
  if (pid_ > 0 && exitCode_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int Program::Wait(int timeoutMs) {
  // On a timeout the result stays negative and the program runs on, so Wait can be called again; a
  // code once collected is returned at once.
  for (int waited = 0; exitCode_ < 0 && waited <= timeoutMs; waited += 5) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exitCode_ = ExitCodeOf(status);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return exitCode_;
}

void Program::Signal(int signal) const { kill(pid_, signal); }

std::string Program::Output() const { return folder_.Read("stdout"); }

std::string Program::Errors() const { return folder_.Read("stderr"); }

int RunScript(const std::string& dir, const std::string& script, int timeoutMs) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Set here and in the parent as well, so that the group exists whichever of the two runs
    // first; the kills of -pid below depend on it.
    setpgid(0, 0);
    DefaultSignals();
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    // _exit leaves out the exit handlers and buffered output that the fork copied from the test
    // process.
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
  // Signal 0 only asks whether the group still has a member; the loop above allowed about a
  // second, 100 waits of 10 ms, for it to empty.
  if (kill(-pid, 0) == 0) {
    kill(-pid, SIGKILL);
    ADD_FAILURE() << "a process of the script was left running: " << script;
  }
  return ExitCodeOf(status);
}

// Must be called before the programs start to orphan processes, as those already handed to another
// parent are not fetched back.
void AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<ProcessInfo> ChildrenOf(pid_t parent) {
  std::vector<ProcessInfo> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    // Names that are not numbers, such as "self", give 0 here.
    if (pid <= 0) continue;
    const std::string folder = "/proc/" + std::string(entry->d_name);
    std::ifstream stat(folder + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: comm may hold blanks, so read from its ')'.
    const std::size_t close = line.rfind(')');
    char state = 0;
    int ppid = 0;
    // A process that ended since the folder was listed gives an empty line and is passed over.
    if (close == std::string::npos || std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 ||
        ppid != parent) {
      continue;
    }
    std::ifstream cmdline(folder + "/cmdline");
    std::string words((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    // The arguments are each ended by a zero byte, so the description reads like "sleep 5 (S)"; a
    // zombie has no arguments and shows as "(Z)".
    for (char& c : words) c = c == '\0' ? ' ' : c;
    children.push_back({pid, words + "(" + state + ")"});
  }
  closedir(proc);
  return children;
}

std::vector<std::string> ProcessesLeftBehind() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    // Collects ended children first, or they would be listed as zombies. This takes the exit
    // status of any child, so a Program still to be waited for would lose its own.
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
