// The screen: modes, attributes, the cursor and text, buffered, kept in a
// shadow so that the window can be drawn again.
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "console/console.h"
#include "console/console_state.h"
#include "console/escape_sequences.h"
#include "syscalls/syscalls.h"
#include "textfiles/textfiles.h"

namespace {

bool ValidMode(std::uint16_t mode) {
  const std::uint16_t lineMode = mode & 0x0003;
  return lineMode != 0 && (mode & ~0x0103) == 0;
}

// Colour numbers 0..15 in the usual text-mode order (blue, green, cyan, red,
// magenta, brown/yellow, grey; 8..15 their bright forms) onto the eight ANSI
// colours and their bright forms; 15 white is SGR 97.
constexpr int kAnsiOfColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int ForegroundCode(int colour) {
  const int base = colour < 8 ? 30 : 90;
  return base + kAnsiOfColour[colour & 7];
}

std::string PenBytes(const Pen& pen) {
  char sequence[32];
  int length = std::snprintf(sequence, sizeof sequence, "\x1b[0");
  if (pen.colour >= 0) {
    length += std::snprintf(sequence + length, sizeof sequence - static_cast<std::size_t>(length), ";%d;40",
                            ForegroundCode(pen.colour));
  }
  if (pen.reverse) length += std::snprintf(sequence + length, 4, ";7");
  if (pen.blink) length += std::snprintf(sequence + length, 4, ";5");
  sequence[length++] = 'm';
  return std::string(sequence, static_cast<std::size_t>(length));
}

// Appends the bytes that show byte as one character cell: printable ASCII as
// it is; A0h..FFh as the Latin-1 characters U+00A0..U+00FF in UTF-8; every
// control code and 80h..9Fh (which a terminal could take for C1 controls) as
// '?'. So no text can move the cursor out of the place it was written at: a
// tab or line feed in a name from the settings file stays one cell.
std::size_t ShowByte(unsigned char byte, char* out) {
  if (byte >= 32 && byte < 127) {
    out[0] = static_cast<char>(byte);
    return 1;
  }
  if (byte >= 0xA0) {
    out[0] = static_cast<char>(0xC0 | (byte >> 6));
    out[1] = static_cast<char>(0x80 | (byte & 0x3F));
    return 2;
  }
  out[0] = '?';
  return 1;
}

std::string ShownBytes(std::uint8_t byte) {
  char out[2];
  return std::string(out, ShowByte(byte, out));
}

// Waits until the screen takes output again; meanwhile a Ctrl-C typed or a
// SIGINT ends the program, so that a terminal that takes no output (stopped
// by flow control, or nobody reading it) cannot hold the program.
void WaitForScreen(ConsoleState& console) {
  pollfd fds[3] = {{console.screenFd, POLLOUT, 0}, {StopWakeFd(), POLLIN, 0}, {console.inFd, POLLIN, 0}};
  const bool keyboard = console.rawMode && !console.inputEnded;
  PollTerminal(fds, keyboard ? 3 : 2, -1);
  CheckStopOnly();
  // Other signals' wakes are acted upon once the output is sent.
  if (fds[1].revents != 0) DrainWake();
  if (keyboard && fds[2].revents != 0) PollKeyboardForStop();
}

bool SendToScreen(ConsoleState& console, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written =
        RetryOnEintr([&] { return TerminalCallsInUse().write(console.screenFd, data, size); }, StopRequested);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written == 0) {  // a device that takes nothing would loop for ever
      errno = EIO;
      return false;
    } else if (errno == EINTR) {  // a SIGINT
      CheckStopOnly();
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitForScreen(console);
    } else {
      return false;
    }
  }
  return true;
}

void FlushWhenDue(const void* place) {
  ConsoleState& console = Console();
  const auto now = std::chrono::steady_clock::now();
  const auto interval = std::chrono::milliseconds(kFlushIntervalMs);
  if (now - console.lastFlush >= interval) FlushOutput(place);
  // Apart from the flushes, which a full buffer may bring on far more often.
  if (now - console.lastStopCheck >= interval) {
    console.lastStopCheck = now;
    PollKeyboardForStop();
  }
}

}  // namespace

int WindowRows() {
  constexpr int kRowsOfLineMode[4] = {25, 20, 25, 31};
  return kRowsOfLineMode[Console().mode & 3];
}

void FlushOutput(const void* place) {
  ConsoleState& console = Console();
  console.lastFlush = std::chrono::steady_clock::now();
  if (console.outputUsed == 0 || console.outputFailed) return;
  const std::size_t used = console.outputUsed;
  console.outputUsed = 0;  // a STOP meanwhile must not send it again
  const bool written = SendToScreen(console, console.output, used);
  if (!written) {
    console.outputFailed = true;
    SetIoError(kErrorDiskWrite);
    RuntimeErrorStopAt(kErrorDiskWrite, place);
  }
}

bool WindowHidden() {
  const ConsoleState& console = Console();
  return console.alternateScreen && console.tooSmall;
}

void Emit(std::string_view bytes, const void* place) {
  if (!WindowHidden()) EmitToTerminal(bytes, place);
}

void EmitToTerminal(std::string_view bytes, const void* place) {
  ConsoleState& console = Console();
  while (!bytes.empty()) {
    if (console.outputUsed == kOutputBufferSize) FlushOutput(place);
    const std::size_t room = kOutputBufferSize - console.outputUsed;
    const std::size_t part = bytes.size() < room ? bytes.size() : room;
    std::copy_n(bytes.data(), part, console.output + console.outputUsed);
    console.outputUsed += part;
    bytes.remove_prefix(part);
  }
}

std::uint16_t ScreenMode() { return Console().mode; }
std::uint16_t PreviousMode() { return Console().previousMode; }

void SetScreenMode(std::uint16_t mode) {
  if (!ValidMode(mode)) return;
  CheckStop();
  ConsoleState& console = Console();
  const std::uint16_t before = console.mode;
  console.previousMode = before;
  console.mode = mode;
  const void* place = __builtin_return_address(0);
  if (mode == kFoundMode) {
    if (console.alternateScreen) EmitToTerminal(kLeaveAlternateScreen, place);
    console.alternateScreen = false;
    console.tooSmall = false;
  } else if (!console.alternateScreen) {
    EmitToTerminal(kEnterAlternateScreen, place);
    EmitToTerminal(kClearScreen, place);
    ShadowClear(console.shadow, WindowRows(), console.pen);
    console.alternateScreen = true;
    CheckTerminalSize(place);
  } else if (mode != before) {
    Emit(kClearScreen, place);  // another line count: a fresh window
    ShadowClear(console.shadow, WindowRows(), console.pen);
    CheckTerminalSize(place);
  }
  SetAlternateScreenFlag(console.alternateScreen);
}

void SetTextColour(int colour) {
  CheckStop();
  Console().pen.colour = colour & 15;
  Emit(PenBytes(Console().pen), __builtin_return_address(0));
}

void SetReverse(bool on) {
  CheckStop();
  Console().pen.reverse = on;
  Emit(PenBytes(Console().pen), __builtin_return_address(0));
}

void SetBlink(bool on) {
  CheckStop();
  Console().pen.blink = on;
  Emit(PenBytes(Console().pen), __builtin_return_address(0));
}

void SetCursorShape(int shape) {
  CheckStop();
  Console().shadow.cursorHidden = shape == 0;
  Emit(shape == 0 ? kHideCursor : kShowCursor, __builtin_return_address(0));
}

void SetDoubleByteText(bool on) { Console().doubleByteText = on; }

void ClearWindow() {
  CheckStop();
  ShadowClear(Console().shadow, WindowRows(), Console().pen);
  Emit(kClearScreen, __builtin_return_address(0));
}

void PlaceCursor(int column, int row) {
  if (column < 1 || column > kWindowColumns || row < 1 || row > WindowRows()) return;
  CheckStop();
  ShadowPlace(Console().shadow, column, row);
  HideIfBeyondTerminal(__builtin_return_address(0));
  char sequence[16];
  const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
  Emit(std::string_view(sequence, static_cast<std::size_t>(length)), __builtin_return_address(0));
}

void WriteText(std::string_view text) {
  const void* place = __builtin_return_address(0);
  CheckStop();
  if (const int pending = PendingIoError(); pending != 0) RuntimeErrorStopAt(pending, place);
  ShowText(text, place);
  FlushWhenDue(place);
}

void ShowText(std::string_view text, const void* place) {
  ConsoleState& console = Console();
  bool hidden = WindowHidden();
  for (const char ch : text) {
    ShadowText(console.shadow, static_cast<std::uint8_t>(ch), console.pen);
    if (!hidden && console.terminalRows > 0 && console.shadow.row > console.terminalRows) {
      HideIfBeyondTerminal(place);
      hidden = WindowHidden();
    }
    if (hidden) continue;
    if (kOutputBufferSize - console.outputUsed < 2) FlushOutput(place);
    console.outputUsed += ShowByte(static_cast<unsigned char>(ch), console.output + console.outputUsed);
  }
}

void RubOut(const void* place) {
  ScreenShadow& shadow = Console().shadow;
  ShadowBackspace(shadow);
  ShadowText(shadow, ' ', Console().pen);
  ShadowBackspace(shadow);
  Emit("\b \b", place);
}

void RedrawWindow(const void* place) {
  ConsoleState& console = Console();
  EmitToTerminal(ShadowRedraw(console.shadow, console.pen, ShownBytes, PenBytes), place);
}

namespace {

// The notice shown instead of a window the terminal is too small for.
void ShowSizeNotice(int columns, int rows, const void* place) {
  char text[160];
  // Short lines, so that they can be read on a narrow terminal too.
  const int length = std::snprintf(text, sizeof text,
                                   "\x1b[0m\x1b[H\x1b[2JThis terminal is %d x %d.\x1b[2;1HThe program needs %d x %d:"
                                   "\x1b[3;1Hmake it larger, or press Ctrl-C to end.",
                                   columns, rows, kWindowColumns, WindowRows());
  EmitToTerminal(std::string_view(text, static_cast<std::size_t>(length)), place);
}

bool WindowFits(const ConsoleState& console) {
  if (console.terminalColumns == 0) return true;  // not measured: nothing to go by
  return console.terminalColumns >= kWindowColumns && console.terminalRows >= console.shadow.deepestRow;
}

}  // namespace

void HideIfBeyondTerminal(const void* place) {
  ConsoleState& console = Console();
  if (!console.alternateScreen || console.tooSmall || WindowFits(console)) return;
  ShowSizeNotice(console.terminalColumns, console.terminalRows, place);
  console.tooSmall = true;
}

void CheckTerminalSize(const void* place, bool redraw) {
  ConsoleState& console = Console();
  console.terminalColumns = console.terminalRows = 0;
  if (!console.alternateScreen) {
    console.tooSmall = false;
    return;
  }
  winsize size = {};
  if (console.rawMode && console.outIsTerminal && ioctl(console.screenFd, TIOCGWINSZ, &size) == 0 &&
      size.ws_col > 0 && size.ws_row > 0) {
    console.terminalColumns = size.ws_col;
    console.terminalRows = size.ws_row;
  }
  if (!WindowFits(console)) {
    ShowSizeNotice(console.terminalColumns, console.terminalRows, place);
    console.tooSmall = true;
    return;
  }
  if (console.tooSmall || redraw) {
    console.tooSmall = false;
    RedrawWindow(place);
  }
}
