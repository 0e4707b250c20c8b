// Start and end of the console: the keyboard's raw mode, the signals, and
// every way the program ends (normal exit, STOP key, run-time error stop,
// fatal signals), each of which runs the functions given to AtEveryEnd and
// puts the terminal back as it was found; and the job control stop and
// continue, which put it back and take it again.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "console/attach.h"
#include "console/console.h"
#include "console/console_state.h"
#include "console/escape_sequences.h"
#include "syscalls/syscalls.h"

// Start of the executable's image as the linker lays it out; the failing
// place of a run-time error is given relative to it.
extern "C" const char __executable_start;

namespace {

// What a signal handler may look at: plain values, set before the handlers
// can see them.
volatile sig_atomic_t stopFlag = 0;
volatile sig_atomic_t emergencyRaw = 0;
volatile sig_atomic_t emergencyAlternate = 0;
volatile sig_atomic_t emergencyInFd = 0;
volatile sig_atomic_t emergencyOutFd = 1;
termios emergencySettings = {};
volatile sig_atomic_t suspendFlag = 0;  // SIGTSTP
volatile sig_atomic_t continueFlag = 0;  // SIGCONT
volatile sig_atomic_t resizeFlag = 0;    // SIGWINCH
// What is left of the time the ends may wait for a terminal that takes no
// output (WriteAtEnd).
volatile sig_atomic_t endWaitLeftMs = kEndWriteWaitMs;
int stopPipe[2] = {-1, -1};  // the signals write a byte so that a poll wakes
bool ending = false;         // an end is under way: do not start another

// The fatal signals' handler runs here, so that it can run when the
// program's own stack is used up.
alignas(16) char alternateStack[64 * 1024];

// The signals whose default action ends the program: each must find the
// terminal put back first. (SIGPROF and SIGTRAP belong to profilers and
// debuggers and are left to them.)
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,    SIGFPE,
                                 SIGABRT, SIGILL,  SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
                                 SIGXCPU, SIGXFSZ, SIGSYS,  SIGIO,   SIGPWR};

// The functions AtEveryEnd was given, in the order given; the free places
// are null. Lock-free atomics, so that a signal handler may run them at any
// moment, even while another is being added.
std::atomic<EndFunction> endFunctions[kMostEndFunctions] = {};
std::atomic<bool> endFunctionsRun{false};  // every one of them has run to its end
static_assert(std::atomic<EndFunction>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Runs them, the last given first (as the exit chain does), unless an end
// before has run them all: the exit after the STOP key does not run them
// again, but a fatal signal that interrupts them does.
void RunEndFunctions() {
  if (endFunctionsRun.load()) return;
  for (int k = kMostEndFunctions; k-- > 0;) {
    if (const EndFunction function = endFunctions[k].load()) function();
  }
  endFunctionsRun.store(true);
}

void Wake() {
  const int savedErrno = errno;
  if (stopPipe[1] >= 0) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopPipe[1], &wake, 1);
  }
  errno = savedErrno;
}

void OnInterrupt(int) {
  stopFlag = 1;
  Wake();
}

// A job control stop, its continuation and a new terminal size are acted
// upon by the program between its screen operations (CheckStop), never in
// the middle of one.
void OnTerminalSignal(int signal) {
  if (signal == SIGTSTP) suspendFlag = 1;
  if (signal == SIGCONT) continueFlag = 1;
  if (signal == SIGWINCH) resizeFlag = 1;
  Wake();
}

// Nothing here allocates or takes a lock: the end functions run, the
// restoring bytes written (waiting a bounded time for a terminal that takes
// no output), one tcsetattr, then the signal again with its default action
// (SA_RESETHAND put it back), so the exit status shows the signal.
void OnFatalSignal(int signal) {
  RunEndFunctions();
  WriteAtEnd(emergencyOutFd, emergencyAlternate ? kRestoreFromAlternate : kRestore);
  if (emergencyRaw) TerminalCallsInUse().tcsetattr(emergencyInFd, TCSANOW, &emergencySettings);
  ::raise(signal);
}

bool IgnoredAtStart(int signal) {
  struct sigaction found = {};
  return sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

void InstallSignals() {
  stack_t stack = {};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);

  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);  // a closed screen fails with EPIPE instead

  struct sigaction interrupt = {};
  interrupt.sa_handler = OnInterrupt;  // no SA_RESTART: the signal ends a wait
  interrupt.sa_flags = SA_ONSTACK;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);

  // Restarted: the program's file reads and writes must not fail for them.
  struct sigaction terminal = {};
  terminal.sa_handler = OnTerminalSignal;
  terminal.sa_flags = SA_RESTART | SA_ONSTACK;
  sigemptyset(&terminal.sa_mask);
  for (int signal : {SIGTSTP, SIGCONT, SIGWINCH}) {
    if (!IgnoredAtStart(signal)) sigaction(signal, &terminal, nullptr);
  }

  struct sigaction fatal = {};
  fatal.sa_handler = OnFatalSignal;
  fatal.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&fatal.sa_mask);
  // Blocked, SIGTTOU lets the handler set the terminal back even from a
  // background job instead of stopping it there.
  sigaddset(&fatal.sa_mask, SIGTTOU);
  for (int signal : kFatalSignals) {
    // One ignored by whoever started the program stays ignored (nohup's
    // SIGHUP, a SIGXFSZ ignored so that writes beyond a size limit fail).
    if (IgnoredAtStart(signal)) continue;
    sigaction(signal, &fatal, nullptr);
  }

  if (stopPipe[0] < 0 && pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe[0] = stopPipe[1] = -1;
}

// The keyboard's raw mode: keys arrive one byte at a time, as typed.
termios RawSettings(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);    // the program draws what is shown
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // bytes arrive at once, not after Return
  settings.c_lflag &= ~static_cast<tcflag_t>(ISIG);    // Ctrl-C, Ctrl-\, Ctrl-Z come as 3, 28, 26
  settings.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);  // Ctrl-V, Ctrl-O come as 22, 15
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON);    // Ctrl-S, Ctrl-Q come as 19, 17
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL);   // Return stays 13
  settings.c_iflag &= ~static_cast<tcflag_t>(INLCR);   // Ctrl-J stays 10
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNCR);   // Return is not dropped
  settings.c_iflag &= ~static_cast<tcflag_t>(ISTRIP);  // bytes keep their eighth bit
  settings.c_cc[VMIN] = 1;                             // a read waits for one byte
  settings.c_cc[VTIME] = 0;                            // and no longer than that
  return settings;
}

void EnterRawMode(ConsoleState& console) {
  if (!console.inIsTerminal) return;
  if (TerminalCallsInUse().tcgetattr(console.inFd, &console.found) != 0) return;
  emergencySettings = console.found;
  emergencyInFd = console.inFd;
  const termios raw = RawSettings(console.found);
  if (TerminalCallsInUse().tcsetattr(console.inFd, TCSANOW, &raw) != 0) return;
  console.rawMode = true;
  emergencyRaw = 1;
}

// The normal end's part, on the exit chain.
void ShutdownAtExit() {
  RunEndFunctions();
  ConsoleShutdown();
}

// The screen's own open of the terminal, non-blocking, so that a terminal
// that takes no output holds no wait; out itself when it is no terminal
// (a pipe's reader is waited for as long as it takes, as before) or when
// the terminal cannot be opened again (then writes block, and a SIGINT
// still ends them).
int OpenScreen(int out) {
  if (isatty(out) != 1) return out;
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", out);
  const int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return fd >= 0 ? fd : out;
}

long MonotonicMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// SIGTSTP: the terminal put back as at an end, the process stopped; then
// taken again as on SIGCONT.
void Suspend(const void* place) {
  ConsoleState& console = Console();
  suspendFlag = 0;
  // The shell may have taken the terminal back already (the rest of the
  // job stopped first): SIGTTOU blocked, the terminal is put back even from
  // the background instead of stopping the program with it still raw.
  sigset_t backgroundStop;
  sigset_t mask;
  sigemptyset(&backgroundStop);
  sigaddset(&backgroundStop, SIGTTOU);
  sigprocmask(SIG_BLOCK, &backgroundStop, &mask);
  if (console.alternateScreen) {
    console.outputUsed = 0;  // the window is drawn again whole
  } else {
    FlushOutput(place);
  }
  EmitToTerminal(console.alternateScreen ? kRestoreFromAlternate : kRestore, place);
  FlushOutput(place);
  emergencyAlternate = 0;
  if (console.rawMode) TerminalCallsInUse().tcsetattr(console.inFd, TCSANOW, &console.found);
  emergencyRaw = 0;
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  // Stopped by the default action, as if there were no handler; in an
  // orphaned process group, which nobody could continue, the signal does
  // nothing and the program goes on at once.
  struct sigaction standard = {};
  struct sigaction handler = {};
  standard.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &standard, &handler);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &handler, nullptr);
  continueFlag = 1;
}

// SIGCONT (also after a stop the program did not see: SIGSTOP): raw mode
// again, and the window drawn again on the alternate screen.
void Resume(const void* place) {
  ConsoleState& console = Console();
  continueFlag = 0;
  // Continued in the background (bg), the program stops at this tcsetattr
  // (SIGTTOU) until it is in the foreground again.
  if (console.rawMode) {
    const termios raw = RawSettings(console.found);
    TerminalCallsInUse().tcsetattr(console.inFd, TCSANOW, &raw);
    emergencyRaw = 1;
  }
  if (console.alternateScreen) {
    EmitToTerminal(kEnterAlternateScreen, place);
    emergencyAlternate = 1;
    CheckTerminalSize(place, true);
  }
}

}  // namespace

void WriteAtEnd(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t written = RetryOnEintr([&] { return TerminalCallsInUse().write(fd, data, size); });
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || endWaitLeftMs <= 0) return;
    pollfd out = {fd, POLLOUT, 0};
    const long start = MonotonicMs();
    const int ready = TerminalCallsInUse().poll(&out, 1, endWaitLeftMs);
    const long waited = MonotonicMs() - start;
    endWaitLeftMs = ready <= 0 || waited >= endWaitLeftMs ? 0 : endWaitLeftMs - static_cast<int>(waited);
  }
}

ConsoleState& Console() {
  static ConsoleState console;
  return console;
}

bool StopRequested() { return stopFlag != 0; }

int StopWakeFd() { return stopPipe[0]; }

void CheckStopOnly() {
  if (stopFlag) EndOnStopKey();
}

void CheckStop() {
  CheckStopOnly();
  if ((suspendFlag | continueFlag | resizeFlag) == 0) return;
  DrainWake();
  const void* place = __builtin_return_address(0);
  if (suspendFlag) Suspend(place);
  if (continueFlag) Resume(place);
  if (resizeFlag) {
    resizeFlag = 0;
    CheckTerminalSize(place);
  }
}

void DrainWake() {
  char bytes[64];
  while (stopPipe[0] >= 0 && ::read(stopPipe[0], bytes, sizeof bytes) > 0) {
  }
}

void ConsoleAttach(int inFd, int outFd) {
  ConsoleState& console = Console();
  static const ConsoleState fresh;  // not a temporary: the state is large
  console = fresh;
  console.inFd = inFd;
  console.outFd = outFd;
  console.screenFd = outFd;
  endWaitLeftMs = kEndWriteWaitMs;
  console.lastFlush = std::chrono::steady_clock::now();
}

void ConsoleStartup() {
  static bool exitChainJoined = false;
  ConsoleState& console = Console();
  console.started = true;
  console.shutDown = false;
  console.mode = console.previousMode = kFoundMode;
  console.inIsTerminal = isatty(console.inFd) == 1;
  console.outIsTerminal = isatty(console.outFd) == 1;
  console.lastFlush = std::chrono::steady_clock::now();
  if (console.screenFd == console.outFd) console.screenFd = OpenScreen(console.outFd);
  endWaitLeftMs = kEndWriteWaitMs;
  emergencyOutFd = console.screenFd;
  InstallSignals();
  EnterRawMode(console);
  if (!exitChainJoined) {
    exitChainJoined = true;
    std::atexit(ShutdownAtExit);
  }
}

void ConsoleShutdown() {
  ConsoleState& console = Console();
  if (console.shutDown) return;
  console.shutDown = true;
  // After a failed write the rest of the screen is lost, but putting the
  // terminal back is still worth one try.
  if (!console.outputFailed) WriteAtEnd(console.screenFd, std::string_view(console.output, console.outputUsed));
  console.outputUsed = 0;
  WriteAtEnd(console.screenFd, console.alternateScreen ? kRestoreFromAlternate : kRestore);
  console.alternateScreen = false;
  emergencyAlternate = 0;
  if (console.rawMode) TerminalCallsInUse().tcsetattr(console.inFd, TCSANOW, &console.found);
  console.rawMode = false;
  emergencyRaw = 0;
}

bool AtEveryEnd(EndFunction function) {
  for (std::atomic<EndFunction>& place : endFunctions) {
    EndFunction found = nullptr;
    if (place.compare_exchange_strong(found, function) || found == function) return true;
  }
  return false;
}

void SetAlternateScreenFlag(bool on) { emergencyAlternate = on ? 1 : 0; }

void EndOnStopKey() {
  if (ending) _exit(255);
  ending = true;
  RunEndFunctions();
  ConsoleShutdown();
  WriteAtEnd(Console().screenFd, "^C\r\n");
  std::exit(255);
}

std::size_t FormatRuntimeError(char* out, int code, const void* place) {
  const auto offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(place) -
                                                 reinterpret_cast<std::uintptr_t>(&__executable_start));
  const int length = std::snprintf(out, 40, "Runtime error %03d at %04X:%04X.\r\n", code & 0xFF,
                                   static_cast<unsigned>(offset >> 16), static_cast<unsigned>(offset & 0xFFFF));
  return static_cast<std::size_t>(length);
}

void RuntimeErrorStopAt(int code, const void* place) {
  if (ending) _exit(code & 0xFF);
  ending = true;
  RunEndFunctions();
  ConsoleShutdown();
  char message[40];
  const std::size_t length = FormatRuntimeError(message, code, place);
  WriteAtEnd(Console().screenFd, std::string_view(message, length));
  _exit(code & 0xFF);
}

void RuntimeErrorStop(int code) { RuntimeErrorStopAt(code, __builtin_return_address(0)); }
