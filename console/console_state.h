// The console's state, one per program like the terminal it drives, and the
// helpers its parts share.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/key_decoder.h"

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
// Key bytes read ahead of their decoding.
inline constexpr std::size_t kInputBufferSize = 256;

struct ConsoleState {
  int inFd = 0;
  int outFd = 1;
  bool inIsTerminal = false;
  bool outIsTerminal = false;
  bool started = false;
  bool shutDown = false;
  bool rawMode = false;
  termios found = {};  // the keyboard's settings at start

  std::uint16_t mode = kFoundMode;
  std::uint16_t previousMode = kFoundMode;
  bool alternateScreen = false;
  int colour = -1;  // -1: the terminal's own until SetTextColour
  bool reverse = false;
  bool blink = false;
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
  KeyDecoder decoder = {};
  std::uint8_t keys[4] = {};  // decoded, not yet handed out
  int keyPos = 0;
  int keyCount = 0;
};

ConsoleState& Console();

// Rows of the window in the current line mode (20, 25 or 31).
int WindowRows();

// Appends raw bytes to the screen output. A failing write of a full buffer
// is a run-time error stop (101) at place.
void Emit(std::string_view bytes, const void* place);
// Appends text as screen characters, one cell per byte (see WriteText).
void ShowText(std::string_view text, const void* place);
// Sends the buffered output; a failing write is a run-time error stop (101)
// at place.
void FlushOutput(const void* place);
// The STOP key: acts upon a pending STOP (SIGINT, or Ctrl-C seen on the
// keyboard) by ending the program.
void CheckStop();
bool StopRequested();
// A descriptor that becomes readable when SIGINT arrives, or -1.
int StopWakeFd();
// Reads whatever the keyboard holds without waiting; a Ctrl-C among it is
// the STOP key. Only when the keyboard is a terminal.
void PollKeyboardForStop();

// Tells the fatal-signal handler whether the alternate screen is in use.
void SetAlternateScreenFlag(bool on);

// Writes "^C" and a line end after putting the terminal back; exit code 255.
[[noreturn]] void StopProgram();
// The run-time error stop with the given failing place (a code address).
[[noreturn]] void StopAt(int code, const void* place);
// "Runtime error NNN at XXXX:XXXX." and CR LF into out (at least 40 bytes);
// returns the length. place is taken relative to the executable's start.
std::size_t FormatRuntimeError(char* out, int code, const void* place);
