// What the harnesses and the tests that fork do around a child process
// (header only, so that testing and testing_terminal need not link each
// other).
#pragma once

#include <signal.h>
#include <sys/wait.h>

// A waitpid status as a shell reports it: the exit code, or 128 + the
// signal's number when the child was killed.
inline int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// In the child after fork: default signal actions and no blocked signals,
// since ignored and blocked ones would be inherited through exec.
inline void DefaultSignals() {
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}
