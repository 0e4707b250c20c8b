// Start and end of the console: the keyboard's raw mode, the signals, and
// every way the program ends (normal exit, STOP key, run-time error stop,
// fatal signals), each of which puts the terminal back as it was found.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/console_state.h"
#include "console/escape_sequences.h"
#include "console/system_calls.h"
#include "numtext/numtext.h"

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
int stopPipe[2] = {-1, -1};  // SIGINT writes a byte so that a poll wakes
bool ending = false;         // an end is under way: do not start another

// The signals whose default action ends the program: each must find the
// terminal put back first. (SIGPROF and SIGTRAP belong to profilers and
// debuggers and are left to them.)
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGSEGV, SIGBUS,    SIGFPE,
                                 SIGABRT, SIGILL,  SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
                                 SIGXCPU, SIGXFSZ, SIGSYS,  SIGIO,   SIGPWR};

void OnInterrupt(int) {
  const int savedErrno = errno;
  stopFlag = 1;
  if (stopPipe[1] >= 0) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopPipe[1], &wake, 1);
  }
  errno = savedErrno;
}

// Nothing here allocates or takes a lock: open level files cut back to
// whole lines, one write, one tcsetattr, then the signal again with its
// default action (SA_RESETHAND put it back), so the exit status shows the
// signal.
void OnFatalSignal(int signal) {
  CutFilesToWholeLines();
  const std::string_view restore = emergencyAlternate ? kRestoreFromAlternate : kRestore;
  [[maybe_unused]] const ssize_t ignored = ::write(emergencyOutFd, restore.data(), restore.size());
  if (emergencyRaw) ::tcsetattr(emergencyInFd, TCSANOW, &emergencySettings);
  ::raise(signal);
}

void InstallSignals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);  // a closed screen fails with EPIPE instead

  struct sigaction interrupt = {};
  interrupt.sa_handler = OnInterrupt;  // no SA_RESTART: the signal ends a wait
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);

  struct sigaction fatal = {};
  fatal.sa_handler = OnFatalSignal;
  fatal.sa_flags = SA_RESETHAND;
  sigemptyset(&fatal.sa_mask);
  for (int signal : kFatalSignals) {
    // One ignored by whoever started the program stays ignored (nohup's
    // SIGHUP, a SIGXFSZ ignored so that writes beyond a size limit fail).
    struct sigaction found = {};
    if (sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) continue;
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
  if (ConsoleSystemCalls().tcgetattr(console.inFd, &console.found) != 0) return;
  emergencySettings = console.found;
  emergencyInFd = console.inFd;
  const termios raw = RawSettings(console.found);
  if (ConsoleSystemCalls().tcsetattr(console.inFd, TCSANOW, &raw) != 0) return;
  console.rawMode = true;
  emergencyRaw = 1;
}

// Every end of the program also leaves open level files with whole lines.
void ShutdownAtExit() {
  CutFilesToWholeLines();
  ConsoleShutdown();
}

void WriteQuietly(int fd, std::string_view bytes) { WriteAll(fd, bytes.data(), bytes.size(), false); }

}  // namespace

ConsoleState& Console() {
  static ConsoleState console;
  return console;
}

bool StopRequested() { return stopFlag != 0; }

int StopWakeFd() { return stopPipe[0]; }

void CheckStop() {
  if (stopFlag) StopProgram();
}

void ConsoleAttach(int inFd, int outFd) {
  ConsoleState& console = Console();
  console = ConsoleState{};
  console.inFd = inFd;
  console.outFd = outFd;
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
  emergencyOutFd = console.outFd;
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
  if (!console.outputFailed) WriteQuietly(console.outFd, std::string_view(console.output, console.outputUsed));
  console.outputUsed = 0;
  WriteQuietly(console.outFd, console.alternateScreen ? kRestoreFromAlternate : kRestore);
  console.alternateScreen = false;
  emergencyAlternate = 0;
  if (console.rawMode) ConsoleSystemCalls().tcsetattr(console.inFd, TCSANOW, &console.found);
  console.rawMode = false;
  emergencyRaw = 0;
}

void SetAlternateScreenFlag(bool on) { emergencyAlternate = on ? 1 : 0; }

void StopProgram() {
  if (ending) _exit(255);
  ending = true;
  CutFilesToWholeLines();
  ConsoleShutdown();
  WriteQuietly(Console().outFd, "^C\r\n");
  std::exit(255);
}

std::size_t FormatRuntimeError(char* out, int code, const void* place) {
  const auto offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(place) -
                                                 reinterpret_cast<std::uintptr_t>(&__executable_start));
  const int length = std::snprintf(out, 40, "Runtime error %03d at %04X:%04X.\r\n", code & 0xFF,
                                   static_cast<unsigned>(offset >> 16), static_cast<unsigned>(offset & 0xFFFF));
  return static_cast<std::size_t>(length);
}

void StopAt(int code, const void* place) {
  if (ending) _exit(code & 0xFF);
  ending = true;
  CutFilesToWholeLines();
  ConsoleShutdown();
  char message[40];
  const std::size_t length = FormatRuntimeError(message, code, place);
  WriteQuietly(Console().outFd, std::string_view(message, length));
  _exit(code & 0xFF);
}

void RuntimeErrorStop(int code) { StopAt(code, __builtin_return_address(0)); }
