#include "isohost/child.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/escape_sequences.h"
#include "syscalls/retry.h"

extern char** environ;

namespace {

sigset_t HostSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, s);
  return set;
}

// The host signals and those of job control: SIGTSTP, SIGTTIN, SIGTTOU
// and SIGCONT are blocked and taken in the wait too, so that isohost stops
// only after its child (which puts the terminal back first). Their
// dispositions stay the parent's: a SIGTSTP the parent ignores stays
// ignored, in the child too.
sigset_t WaitedSignals() {
  sigset_t set = HostSignals();
  for (int s : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&set, s);
  return set;
}

// The child starts as a fresh program would: nothing blocked, and the
// signals isohost blocks or ignores back to their defaults (both survive
// exec otherwise).
bool SpawnAttributes(posix_spawnattr_t& attributes) {
  if (posix_spawnattr_init(&attributes) != 0) return false;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults = HostSignals();
  sigaddset(&defaults, SIGPIPE);
  return posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
         posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
         posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

ChildEnd EndOf(int status) {
  if (WIFSIGNALED(status)) return {128 + WTERMSIG(status), WTERMSIG(status)};
  return {WEXITSTATUS(status), 0};
}

// isohost stops as its child stopped, so that the shell whose job it is
// sees the job stopped and takes the terminal back, once the child has put
// it back. A child stopped by SIGSTOP is followed with SIGTSTP, which does
// nothing where nobody could continue isohost (an orphaned process group)
// or where the parent ignores it. Returns when continued, or at once.
void StopAsTheChildDid(int childSignal) {
  const bool jobStop = childSignal == SIGTSTP || childSignal == SIGTTIN || childSignal == SIGTTOU;
  const int signal = jobStop ? childSignal : SIGTSTP;
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);                             // pending while blocked
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // its own action, stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &only, nullptr);
}

// Where the terminal stands for a child stopped by SIGSTOP: its own
// settings (raw) while isohost has put back the ones found at the start.
struct StoppedTerminal {
  bool putBack = false;
  termios child{};
};

bool InTheForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// The child cannot see SIGSTOP, so it has left its screen and raw keyboard
// to the shell that takes the terminal once isohost stops: isohost puts
// them back as the child does for SIGTSTP. SIGTTOU is blocked here.
void PutTerminalBack(const TerminalState& terminal, StoppedTerminal& stopped) {
  if (!terminal.saved || stopped.putBack || !InTheForeground() || tcgetattr(STDIN_FILENO, &stopped.child) != 0) {
    return;
  }
  if (isatty(STDOUT_FILENO)) {
    std::fflush(stdout);
    [[maybe_unused]] const ssize_t ignored =
        write(STDOUT_FILENO, kRestoreFromAlternate.data(), kRestoreFromAlternate.size());
  }
  stopped.putBack = tcsetattr(STDIN_FILENO, TCSADRAIN, &terminal.settings) == 0;
}

// Continued: raw again for the child, which draws its screen again itself;
// in the background only once it is back in the foreground.
void TakeTerminalAgain(StoppedTerminal& stopped) {
  if (!stopped.putBack || !InTheForeground()) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &stopped.child);
  stopped.putBack = false;
}

// Takes the host signals until the child has ended. A stop signal that
// reaches isohost is not passed on: the terminal's Ctrl-Z and a kill to the
// job's process group reach the child too, and a second SIGTSTP, taken
// while the child puts the terminal back, would stop it again once
// continued. The child decides whether it stops; isohost follows it.
ChildEnd WaitForChild(pid_t child, const TerminalState& terminal) {
  const sigset_t set = WaitedSignals();
  bool childStopped = false;
  StoppedTerminal stopped;
  for (;;) {
    siginfo_t info{};
    const int s = sigwaitinfo(&set, &info);
    if (s < 0) continue;  // EINTR from a signal outside the set
    if (s == SIGCHLD || s == SIGCONT) {
      int status = 0;
      while (RetryOnEintr([&] { return waitpid(child, &status, WNOHANG | WUNTRACED | WCONTINUED); }) == child) {
        if (WIFSTOPPED(status)) {
          childStopped = true;
          if (WSTOPSIG(status) == SIGSTOP) PutTerminalBack(terminal, stopped);
          StopAsTheChildDid(WSTOPSIG(status));
        } else if (WIFCONTINUED(status)) {
          childStopped = false;
          TakeTerminalAgain(stopped);
        } else {
          return EndOf(status);
        }
      }
      // Continued alone (kill -CONT to isohost's process only): the child too.
      if (s == SIGCONT && childStopped) kill(child, SIGCONT);
    } else if (s == SIGTSTP || s == SIGTTIN || s == SIGTTOU) {
      // Left to the child, whose stop is seen as SIGCHLD.
    } else if (s == SIGTERM || s == SIGHUP || info.si_code != SI_KERNEL) {
      kill(child, s);  // the terminal's own INT and QUIT reach the child without help
    }
  }
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace

void BlockHostSignals() {
  const sigset_t set = WaitedSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  // Whatever the parent left: an ignored SIGCHLD (or SA_NOCLDWAIT) would
  // have the kernel reap the child without a word, and the wait for it
  // would never end. The other host signals are blocked and taken by
  // sigwaitinfo, which sees them whatever their disposition.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGCHLD, &standard, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed output is a failed write, reported, not an end
}

ChildRun RunChild(const std::vector<std::string>& command, const TerminalState& terminal, int output) {
  ChildRun run;
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  if (!SpawnAttributes(attributes)) {
    run.error = "cannot prepare the child's start";
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output >= 0 && posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    run.error = "cannot prepare the child's start";
    return run;
  }
  pid_t child = -1;
  const int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    run.error = "cannot start " + command[0] + ": " + std::strerror(error);
    return run;
  }
  run.started = true;
  run.end = WaitForChild(child, terminal);
  return run;
}

TerminalState SaveTerminal() {
  TerminalState state;
  state.saved = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &state.settings) == 0;
  return state;
}

bool RestoreTerminalIfChanged(const TerminalState& state) {
  termios now{};
  if (!state.saved || tcgetattr(STDIN_FILENO, &now) != 0 || SameSettings(now, state.settings)) {
    return false;
  }
  // Not stopped by SIGTTOU should isohost have been put in the background.
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, &previous);
  const bool done = tcsetattr(STDIN_FILENO, TCSADRAIN, &state.settings) == 0;
  sigaction(SIGTTOU, &previous, nullptr);
  return done;
}

std::string SignalName(int signal) {
  const char* description = strsignal(signal);
  return description ? description : "unknown signal";
}
