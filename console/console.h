// The text console and the run time's ends: an 80 x 25 text window over a
// VT100/xterm-compatible terminal, keys one byte per call, the STOP key, and
// the run-time error stop. When standard input or output is not a terminal
// the same byte streams are used plainly, so that runs can be scripted.
#pragma once

#include <cstdint>
#include <string_view>

// Prepares the console before the main program: records the screen mode
// found as PreviousMode, puts the keyboard in raw mode when it is a terminal,
// installs the STOP key and signal handling, and arranges for the end
// functions and ConsoleShutdown to run at every end of the program.
void ConsoleStartup();
// Puts the terminal back as ConsoleStartup found it. Safe to call twice.
void ConsoleShutdown();

// The end of the program after ConsoleStartup, whichever it is (the normal
// exit, the STOP key, a run-time error stop, a fatal signal such as SIGTERM
// or SIGSEGV), runs the functions given here once, the last given first,
// before the terminal is put back: the program's last words to its files.
// A fatal signal runs them in its handler, and again when it interrupts
// them, so each must be async-signal-safe and harmless to repeat. A function
// given before is not added again; false when kMostEndFunctions are given
// already (then it is not run).
using EndFunction = void (*)();
inline constexpr int kMostEndFunctions = 8;
bool AtEveryEnd(EndFunction function);

// Screen mode word: bits 0-1 the line mode (1 = 20, 2 = 25, 3 = 31 lines),
// bit 8 the function-key row shown.
std::uint16_t ScreenMode();
std::uint16_t PreviousMode();
// Switches to mode, ignoring an invalid word, after moving the mode in force
// into PreviousMode.
void SetScreenMode(std::uint16_t mode);

void SetTextColour(int colour);  // the system uses 15, white
void SetReverse(bool on);
void SetBlink(bool on);
void SetCursorShape(int shape);  // 3 shows the cursor
void SetDoubleByteText(bool on);

// Blanks the 80 x 25 window and puts the cursor at column 1, row 1.
void ClearWindow();
// 1-based; a position outside the window is ignored.
void PlaceCursor(int column, int row);
// Shows text from the cursor on and moves the cursor. A write while an error
// is pending, or one that fails, is a run-time error stop.
void WriteText(std::string_view text);

// Waits for a key and returns one byte per call: characters and control
// codes as typed (kKey*); a key without a character code comes as
// kExtendedPrefix followed by its extended code (kExtended*) on the next call.
std::uint8_t NextKey();

// Codes of keys as typed.
inline constexpr std::uint8_t kKeyBackspace = 8;
inline constexpr std::uint8_t kKeyTab = 9;
inline constexpr std::uint8_t kKeyReturn = 13;
inline constexpr std::uint8_t kKeyEscape = 27;
inline constexpr std::uint8_t kKeyRubout = 127;  // what many terminals send for Backspace
// A key without a character: kExtendedPrefix, then its extended code.
inline constexpr std::uint8_t kExtendedPrefix = 0;
inline constexpr std::uint8_t kExtendedDelete = 0x39;
inline constexpr std::uint8_t kExtendedUp = 0x3A;
inline constexpr std::uint8_t kExtendedLeft = 0x3B;
inline constexpr std::uint8_t kExtendedRight = 0x3C;
inline constexpr std::uint8_t kExtendedDown = 0x3D;
inline constexpr std::uint8_t kExtendedF1 = 0x62;  // f1..f10 are 62h..6Bh

// Waits for the return key; whatever was typed is dropped. A failure is a
// run-time error stop.
void ReadLineInput();

// Writes "Runtime error NNN at XXXX:XXXX." and a line end to standard output
// through the operating system, after the exit chain has run, and ends the
// program with code as its exit code.
[[noreturn]] void RuntimeErrorStop(int code);
