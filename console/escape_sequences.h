// Every control sequence the console sends to the terminal (ECMA-48, as
// VT100 and xterm read them), and nothing else:
//
//   ESC [ ? 1049 h   save the cursor, switch to the alternate screen
//                    (entering a screen mode other than the one found;
//                    continued after a job control stop)
//   ESC [ ? 1049 l   back to the normal screen, cursor restored (returning
//                    to the mode found; ConsoleShutdown; fatal signals; a
//                    job control stop) -- sent only while the alternate
//                    screen is in use, since it also restores a saved
//                    cursor position
//   ESC [ H          cursor to row 1, column 1
//   ESC [ 2 J        erase the whole screen (with ESC [ H: ClearWindow, and
//                    a fresh alternate screen)
//   ESC [ r ; c H    cursor to row r, column c (PlaceCursor)
//   ESC [ 0 ... m    select graphic rendition: 0 resets every attribute,
//                    then the ones in force follow: 30-37 / 90-97 the text
//                    colour, 40 the black window background, 7 reverse,
//                    5 blink (SetTextColour, SetReverse, SetBlink)
//   ESC [ 0 m        every attribute reset (ConsoleShutdown, fatal signals)
//   ESC [ ? 25 h     show the cursor (SetCursorShape; ConsoleShutdown)
//   ESC [ ? 25 l     hide the cursor (SetCursorShape(0))
//
// The window drawn again (after a stop, or when the terminal has grown to
// hold it) and the notice of a terminal too small for it use these too.
// Besides these: text, every byte one character cell (control codes as '?');
// BS, blank, BS to rub out an echoed character of the line input; CR LF
// after "^C" and after the run-time error message.
#pragma once

#include <string_view>

inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
inline constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
inline constexpr std::string_view kResetAttributes = "\x1b[0m";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";

// What every end of the program sends, in one write: with and without
// leaving the alternate screen.
inline constexpr std::string_view kRestoreFromAlternate = "\x1b[?1049l\x1b[0m\x1b[?25h";
inline constexpr std::string_view kRestore = "\x1b[0m\x1b[?25h";
