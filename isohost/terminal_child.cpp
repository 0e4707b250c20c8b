#include "isohost/terminal_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "syscalls/retry.h"

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kPollMs = 50;  // how often pending signals are looked at

sigset_t TakenSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, s);
  return set;
}

void Close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The master side of a new terminal of kColumns x kRows; slave receives the
// other side's path.
int OpenTerminal(std::string& slave) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  char name[128];
  winsize size{};
  size.ws_col = kColumns;
  size.ws_row = kRows;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
      ioctl(master, TIOCSWINSZ, &size) != 0) {
    const int error = errno;
    close(master);
    errno = error;
    return -1;
  }
  slave = name;
  return master;
}

// In the child after fork: only async-signal-safe calls. Reports errno on
// report (close-on-exec) when the program cannot be started.
[[noreturn]] void StartChild(const char* slave, const char* folder, char* const* argv, int report) {
  sigset_t none;
  sigemptyset(&none);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE}) signal(s, SIG_DFL);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int fd = -1;
  if ((!*folder || chdir(folder) == 0) && setsid() >= 0 && (fd = open(slave, O_RDWR)) >= 0 && ioctl(fd, TIOCSCTTY, 0) == 0 &&
      dup2(fd, 0) == 0 && dup2(fd, 1) == 1 && dup2(fd, 2) == 2) {
    if (fd > 2) close(fd);
    execvp(argv[0], argv);
  }
  const int error = errno;
  [[maybe_unused]] const ssize_t written = write(report, &error, sizeof error);
  _exit(127);
}

// Writes all of keys to the terminal; a child that has stopped reading only
// loses them.
void Type(int master, const std::string& keys) {
  std::size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = RetryOnEintr([&] { return write(master, keys.data() + done, keys.size() - done); });
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads what the terminal holds now (waiting up to waitMs for the first
// piece) and hands it on; false when nothing came.
bool Pump(int master, int waitMs, const ScreenListener& listen) {
  pollfd ready{master, POLLIN, 0};
  if (poll(&ready, 1, waitMs) <= 0 || !(ready.revents & POLLIN)) return false;
  char buffer[4096];
  const ssize_t n = read(master, buffer, sizeof buffer);
  if (n <= 0) return false;
  Type(master, listen(std::string_view(buffer, static_cast<std::size_t>(n))));
  return true;
}

ChildEnd EndOf(int status) {
  if (WIFSIGNALED(status)) return {128 + WTERMSIG(status), WTERMSIG(status)};
  return {WEXITSTATUS(status), 0};
}

// Takes the pending host signals; true with end set once the child has ended.
bool TakeSignals(pid_t child, ChildEnd& end) {
  const sigset_t set = TakenSignals();
  const timespec now{0, 0};
  siginfo_t info{};
  int s;
  while ((s = sigtimedwait(&set, &info, &now)) > 0) {
    if (s == SIGCHLD) continue;  // looked at below, whatever came
    if (s == SIGTERM || s == SIGHUP || info.si_code != SI_KERNEL) kill(child, s);
  }
  int status = 0;
  if (RetryOnEintr([&] { return waitpid(child, &status, WNOHANG); }) != child) return false;
  end = EndOf(status);
  return true;
}

}  // namespace

ChildRun RunChildOnTerminal(const std::vector<std::string>& command, const ScreenListener& listen,
                            const std::string& folder) {
  ChildRun run;
  std::string slaveName;
  int master = OpenTerminal(slaveName);
  if (master < 0) {
    run.error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return run;
  }
  // Held open here too, so that the terminal stays readable (no EIO) until
  // the child is reaped, whenever the child opens or closes its side.
  int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  int report[2] = {-1, -1};
  if (slave < 0 || pipe2(report, O_CLOEXEC) != 0) {
    run.error = std::string("cannot prepare the child's terminal: ") + std::strerror(errno);
    Close(slave);
    Close(master);
    return run;
  }
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) StartChild(slaveName.c_str(), folder.c_str(), argv.data(), report[1]);
  Close(report[1]);
  int error = 0;
  if (child < 0) {
    error = errno;
  } else {
    const ssize_t n = RetryOnEintr([&] { return read(report[0], &error, sizeof error); });
    if (n != sizeof error) error = 0;
  }
  Close(report[0]);
  if (error != 0) {
    if (child > 0) waitpid(child, nullptr, 0);
    run.error = "cannot start " + command[0] + ": " + std::strerror(error);
    Close(slave);
    Close(master);
    return run;
  }
  run.started = true;
  while (!TakeSignals(child, run.end)) Pump(master, kPollMs, listen);
  while (Pump(master, 0, listen)) {
  }
  Close(slave);
  Close(master);
  return run;
}
