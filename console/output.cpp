// The screen: modes, attributes, the cursor and text, buffered.
#include <algorithm>
#include <cstdio>

#include "console/console.h"
#include "console/console_state.h"
#include "console/escape_sequences.h"
#include "console/system_calls.h"
#include "numtext/numtext.h"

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

void EmitAttributes(const void* place) {
  const ConsoleState& console = Console();
  char sequence[32];
  int length = std::snprintf(sequence, sizeof sequence, "\x1b[0");
  if (console.colour >= 0) {
    length += std::snprintf(sequence + length, sizeof sequence - static_cast<std::size_t>(length),
                            ";%d;40", ForegroundCode(console.colour));
  }
  if (console.reverse) length += std::snprintf(sequence + length, 4, ";7");
  if (console.blink) length += std::snprintf(sequence + length, 4, ";5");
  sequence[length++] = 'm';
  Emit(std::string_view(sequence, static_cast<std::size_t>(length)), place);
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
  const bool written = WriteAll(console.outFd, console.output, console.outputUsed, false);
  console.outputUsed = 0;
  if (!written) {
    console.outputFailed = true;
    SetIoError(kErrorDiskWrite);
    StopAt(kErrorDiskWrite, place);
  }
}

void Emit(std::string_view bytes, const void* place) {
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
    if (console.alternateScreen) Emit(kLeaveAlternateScreen, place);
    console.alternateScreen = false;
  } else if (!console.alternateScreen) {
    Emit(kEnterAlternateScreen, place);
    Emit(kClearScreen, place);
    console.alternateScreen = true;
  } else if (mode != before) {
    Emit(kClearScreen, place);  // another line count: a fresh window
  }
  SetAlternateScreenFlag(console.alternateScreen);
}

void SetTextColour(int colour) {
  CheckStop();
  Console().colour = colour & 15;
  EmitAttributes(__builtin_return_address(0));
}

void SetReverse(bool on) {
  CheckStop();
  Console().reverse = on;
  EmitAttributes(__builtin_return_address(0));
}

void SetBlink(bool on) {
  CheckStop();
  Console().blink = on;
  EmitAttributes(__builtin_return_address(0));
}

void SetCursorShape(int shape) {
  CheckStop();
  Emit(shape == 0 ? kHideCursor : kShowCursor, __builtin_return_address(0));
}

void SetDoubleByteText(bool on) { Console().doubleByteText = on; }

void ClearWindow() {
  CheckStop();
  Emit(kClearScreen, __builtin_return_address(0));
}

void PlaceCursor(int column, int row) {
  if (column < 1 || column > kWindowColumns || row < 1 || row > WindowRows()) return;
  CheckStop();
  char sequence[16];
  const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
  Emit(std::string_view(sequence, static_cast<std::size_t>(length)), __builtin_return_address(0));
}

void WriteText(std::string_view text) {
  const void* place = __builtin_return_address(0);
  CheckStop();
  if (const int pending = PendingIoError(); pending != 0) StopAt(pending, place);
  ShowText(text, place);
  FlushWhenDue(place);
}

void ShowText(std::string_view text, const void* place) {
  ConsoleState& console = Console();
  for (const char ch : text) {
    if (kOutputBufferSize - console.outputUsed < 2) FlushOutput(place);
    console.outputUsed += ShowByte(static_cast<unsigned char>(ch), console.output + console.outputUsed);
  }
}
