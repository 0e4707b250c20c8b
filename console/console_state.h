// The console's state, one per program like the terminal it drives, and the
// helpers its parts share.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/key_decoder.h"
#include "console/screen_shadow.h"

// The screen mode word ConsoleStartup records: 25 lines with the
// function-key row shown, the usual mode of the machine at its prompt. It
// stands for the user's own screen.
inline constexpr std::uint16_t kFoundMode = 0x0102;
inline constexpr int kWindowColumns = 80;

// Screen output waits here until a key wait, a line read, shutdown, a full
// buffer, or kFlushIntervalMs after the last flush; as often the keyboard is
// looked at for Ctrl-C while the program writes.
inline constexpr std::size_t kOutputBufferSize = 4096;
inline constexpr int kFlushIntervalMs = 50;
// Key bytes read ahead of their decoding. Every byte read is looked at for
// Ctrl-C as it arrives; what is typed ahead beyond this is dropped (Ctrl-C
// among it still seen), as a full keyboard buffer drops keys.
inline constexpr std::size_t kInputBufferSize = 65536;
// The longest the program's ends wait, in all, for a terminal that takes no
// output (stopped by flow control, or nobody reads it) before they go on
// without the bytes it did not take.
inline constexpr int kEndWriteWaitMs = 2000;

struct ConsoleState {
  int inFd = 0;
  int outFd = 1;
  // The screen's own non-blocking open of the terminal, so that a terminal
  // that takes no output never blocks a wait; outFd when there is none.
  int screenFd = 1;
  bool inIsTerminal = false;
  bool outIsTerminal = false;
  bool started = false;
  bool shutDown = false;
  bool rawMode = false;
  termios found = {};  // the keyboard's settings at start

  std::uint16_t mode = kFoundMode;
  std::uint16_t previousMode = kFoundMode;
  bool alternateScreen = false;
  Pen pen = {};
  bool doubleByteText = false;

  char output[kOutputBufferSize] = {};
  std::size_t outputUsed = 0;
  bool outputFailed = false;  // after a failed write nothing more is sent
  std::chrono::steady_clock::time_point lastFlush = {};
  std::chrono::steady_clock::time_point lastStopCheck = {};  // keyboard looked at for Ctrl-C

  std::uint8_t input[kInputBufferSize] = {};
  std::size_t inputPos = 0;
  std::size_t inputEnd = 0;
  bool inputEnded = false;
  bool inputGap = false;  // bytes were dropped behind the last one kept
  KeyDecoder decoder = {};
  std::uint8_t keys[4] = {};  // decoded, not yet handed out
  int keyPos = 0;
  int keyCount = 0;

  // What the window shows, to draw it again after a suspension or while
  // the terminal is too small for it (the size notice is shown instead and
  // the window's output goes to the shadow only). Too small: narrower than
  // the window, or fewer rows than the window has drawn on.
  ScreenShadow shadow = {};
  bool tooSmall = false;
  int terminalColumns = 0;  // as last measured, 0 unknown
  int terminalRows = 0;
};

ConsoleState& Console();

// Rows of the window in the current line mode (20, 25 or 31).
int WindowRows();

// Appends raw bytes of the window's output; dropped while the window is
// hidden (see ConsoleState::tooSmall). A failing write of a full buffer is a
// run-time error stop (101) at place.
void Emit(std::string_view bytes, const void* place);
// Appends raw bytes whether or not the window is hidden.
void EmitToTerminal(std::string_view bytes, const void* place);
// True while the window's output goes to the shadow only.
bool WindowHidden();
// Appends text as screen characters, one cell per byte (see WriteText).
void ShowText(std::string_view text, const void* place);
// Sends the buffered output; a failing write is a run-time error stop (101)
// at place.
void FlushOutput(const void* place);
// The STOP key: acts upon a pending STOP (SIGINT, or Ctrl-C seen on the
// keyboard) by ending the program; then upon a pending suspension,
// continuation or change of the terminal's size.
void CheckStop();
// Acts upon a pending STOP only.
void CheckStopOnly();
// Reads and empties the wake descriptor after it woke a wait.
void DrainWake();
bool StopRequested();
// The terminal's read and poll, retried after EINTR until a SIGINT arrives
// (then -1 with errno EINTR), so that the STOP key ends every wait; a poll's
// timeout starts again after a retry.
ssize_t ReadTerminal(int fd, void* buffer, std::size_t size);
int PollTerminal(pollfd* fds, nfds_t count, int timeoutMs);
// A descriptor that becomes readable when SIGINT arrives, or -1.
int StopWakeFd();
// Reads whatever the keyboard holds without waiting; a Ctrl-C among it is
// the STOP key. Only when the keyboard is a terminal.
void PollKeyboardForStop();
// Reads whatever the keyboard holds and drops it, Ctrl-C still acted upon.
void DropTypedKeys();

// Draws the window again from the shadow (after a suspension, or when the
// terminal has grown to hold it).
void RedrawWindow(const void* place);
// Measures the terminal; shows the size notice while it is too small for
// the window, and draws the window again when it has grown to hold it (or
// when redraw is asked for). Only on the alternate screen, and only while
// the keyboard is a terminal too: a scripted run is never held.
void CheckTerminalSize(const void* place, bool redraw = false);
// Shows the size notice once the window has drawn beyond the terminal's
// last row.
void HideIfBeyondTerminal(const void* place);
// Rubs out the character left of the cursor (the line input's echo).
void RubOut(const void* place);

// Tells the fatal-signal handler whether the alternate screen is in use.
void SetAlternateScreenFlag(bool on);

// Writes at the program's end, going on after short writes and EINTR, but
// waits for a terminal that takes no output only kEndWriteWaitMs in all,
// over every such write. Async-signal-safe.
void WriteAtEnd(int fd, std::string_view bytes);

// Writes "^C" and a line end after putting the terminal back; exit code 255.
[[noreturn]] void EndOnStopKey();
// The run-time error stop with the given failing place (a code address).
[[noreturn]] void RuntimeErrorStopAt(int code, const void* place);
// "Runtime error NNN at XXXX:XXXX." and CR LF into out (at least 40 bytes);
// returns the length. place is taken relative to the executable's start.
std::size_t FormatRuntimeError(char* out, int code, const void* place);
