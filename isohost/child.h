// The child program under isohost: started on the same terminal, waited
// for, with the signals that would end isohost taken in its wait loop, so
// that isohost always outlives the child and can remove the segment.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

#include "isohost/registration.h"

// Blocks SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD and the job control
// signals in isohost (they are taken one by one in RunChild) and ignores
// SIGPIPE. Call before the segment exists.
void BlockHostSignals();

// The terminal settings of standard input when it is a terminal.
struct TerminalState {
  bool saved = false;
  termios settings{};
};
TerminalState SaveTerminal();

struct ChildRun {
  bool started = false;
  std::string error;  // why it could not be started
  ChildEnd end;
};

// Starts command (a path, or a name looked up in PATH; no shell) with the
// standard streams, the signal mask and the dispositions of a fresh
// program, and waits for it. SIGTERM and SIGHUP are passed on to it, and so
// are SIGINT and SIGQUIT sent by a process; those from the terminal (Ctrl-C,
// Ctrl-\) have reached the child already. When the child stops, isohost
// stops too, and when isohost is continued, so is the child. A child
// stopped by SIGSTOP, which it cannot see, has the terminal put back for it
// first (the settings of terminal, the normal screen, the cursor shown),
// and its own settings set again once it is continued in the foreground.
// Requires BlockHostSignals. With output >= 0, the child's standard output
// is that descriptor in place of isohost's.
ChildRun RunChild(const std::vector<std::string>& command, const TerminalState& terminal = {}, int output = -1);

// Puts the settings back when they differ now; true when it did.
bool RestoreTerminalIfChanged(const TerminalState& state);

// "Killed", "Segmentation fault", ... for a signal number.
std::string SignalName(int signal);
