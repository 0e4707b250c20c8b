// The console end to end: the probe program on a pseudo-terminal, its
// screen read back through the emulator; and on pipes.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testing/terminal.h"
#include "testing/testing.h"

namespace {

// Runs one helper program with a little command list ("mode", "at", "text", "keys" and so on) and
// compares what it leaves on the screen, in the raw output and in its exit code. Terminal tests
// follow one path: start the program, wait for a marker text, look at cells, cursor or settings,
// type or signal, then wait for the end. The marker matters because program and test run side by
// side; a key wait at the end of the list holds the window still while it is examined. Tests on
// pipes hand over the whole input at once and compare the exact bytes written.
const std::string kProbe = std::string(TEST_BIN_DIR) + "/console_probe";

// Takes the list by value, so the program's path can go in front as the first argument without
// touching the caller's list.
std::vector<std::string> Probe(std::vector<std::string> commands) {
  commands.insert(commands.begin(), kProbe);
  return commands;
}

// The probe's last key wait: a key, and it ends normally.
void EndWithAKey(PtyProgram& probe) {
  // Works only when a one-code key wait is the last command left; with more commands behind it the
  // exit would not follow from this key alone.
  probe.Type("x");
  EXPECT_EQ(probe.Wait(), 0) << probe.Screen();
}

// The flag words of a `stty -g` text: input, output, control, local.
struct Flags {
  unsigned long input = 0;
  unsigned long local = 0;
};

// Splits the colon-separated hexadecimal fields and keeps the first and the fourth:
// "500:5:bf:8a3b:..." gives input 0x500 and local 0x8a3b. A text with fewer than four fields gives
// zero for both.
Flags ParseFlags(const std::string& settings) {
  std::vector<unsigned long> words;
  std::stringstream stream(settings);
  std::string word;
  while (std::getline(stream, word, ':')) words.push_back(std::strtoul(word.c_str(), nullptr, 16));
  if (words.size() < 4) return {};
  return {words[0], words[3]};
}

TEST(ConsoleOnTerminal, DrawsTextAtThePlacedCursor) {
  PtyProgram probe(Probe({"mode", "2", "clear", "at", "10", "3", "text", "hello", "keys", "1"}));
  ASSERT_TRUE(probe.WaitForText("hello")) << probe.Screen();
  EXPECT_EQ(probe.Text(10, 3, 5), "hello");
  // Five letters from column 10 fill columns 10 to 14, so the cursor waits in 15.
  EXPECT_EQ(probe.CursorColumn(), 15);
  EXPECT_EQ(probe.CursorRow(), 3);
  EndWithAKey(probe);
}

TEST(ConsoleOnTerminal, KeyboardIsRawWhileTheProgramRuns) {
  PtyProgram probe(Probe({"mode", "2", "text", "ready", "keys", "1", "text", "|", "keys", "1"}));
  ASSERT_TRUE(probe.WaitForText("ready")) << probe.Screen();
  // Read while the probe sits in its first key wait; after the end the settings are back as found
  // and would show nothing of raw mode.
  const Flags raw = ParseFlags(probe.SettingsNow());
  EXPECT_EQ(raw.local & (ECHO | ICANON | ISIG | IEXTEN), 0u) << probe.SettingsNow();
  // With ICRNL left on, Return would arrive as 10 instead of 13; with IXON on, Ctrl-S and Ctrl-Q
  // would be taken by the terminal and never reach the program.
  EXPECT_EQ(raw.input & (IXON | ICRNL | INLCR | IGNCR | ISTRIP), 0u) << probe.SettingsNow();
  probe.Type("x");
  ASSERT_TRUE(probe.WaitForText("|")) << probe.Screen();
  // The probe writes the code of x, 120, and a space; an echo by the terminal would put an "x"
  // between "ready" and "120".
  EXPECT_EQ(probe.Row(1).substr(0, 10), "ready120 |") << "the key is not echoed";
  probe.Type("y");
  EXPECT_EQ(probe.Wait(), 0);
  EXPECT_EQ(probe.SettingsNow(), probe.SettingsAtStart());
}

struct KeyCase {
  const char* name;
  std::string typed;
  std::string codes;  // as the probe writes them
};

// Extended keys arrive as two codes, 0 and then the key's own, so one cursor key fills two places
// in the third column. In the row with the unknown sequence only q may answer: anything delivered
// for the sequence would take the place of 113.
const KeyCase kTypedKeys[] = {
    {"letters and digits", "aZ9", "97 90 57 "},
    {"Return is 13, not a line feed", "\r", "13 "},
    {"Ctrl-J is 10", "\n", "10 "},
    {"Tab and both backspaces", "\t\x08\x7f", "9 8 127 "},
    {"Ctrl-A, Ctrl-B, Ctrl-D, Ctrl-E", "\x01\x02\x04\x05", "1 2 4 5 "},
    {"keys the terminal would act upon: Ctrl-Q, S, V, X, Y, Z, backslash", "\x11\x13\x16\x18\x19\x1a\x1c",
     "17 19 22 24 25 26 28 "},
    {"cursor keys, normal mode", "\x1b[A\x1b[B\x1b[D\x1b[C", "0 58 0 61 0 59 0 60 "},
    {"cursor keys, application mode", "\x1bOA\x1bOB\x1bOD\x1bOC", "0 58 0 61 0 59 0 60 "},
    {"DEL", "\x1b[3~", "0 57 "},
    {"f1 and f10", "\x1bOP\x1b[21~", "0 98 0 107 "},
    {"an unknown sequence is dropped", "\x1b[1;5Dq", "113 "},
    {"Escape and a letter", "\x1bq", "27 113 "},
};

TEST(ConsoleOnTerminal, KeysArriveDecoded) {
  for (const KeyCase& row : kTypedKeys) {
    SCOPED_TRACE(row.name);
    // The "keys" command counts codes, not keystrokes. Each code is written with one space after
    // it, so counting spaces gives the number: "0 57 " for DEL makes 2.
    const int count = static_cast<int>(std::count(row.codes.begin(), row.codes.end(), ' '));
    PtyProgram probe(Probe({"text", "ready:", "keys", std::to_string(count), "text", "|"}));
    ASSERT_TRUE(probe.WaitForText("ready:")) << probe.Screen();
    probe.Type(row.typed);
    ASSERT_TRUE(probe.WaitForText("|")) << probe.Screen();
    // Six characters of "ready:", the codes, and one for the bar. The bar directly after the last
    // code shows that nothing more was written in between.
    EXPECT_EQ(probe.Screen().substr(0, 6 + row.codes.size() + 1), "ready:" + row.codes + "|");
    EXPECT_EQ(probe.Wait(), 0);
  }
}

// An Escape may be a key or the start of a sequence, and only time tells them apart on a terminal.
// The first half waits for the bar, which cannot come before the Escape has been delivered alone.
TEST(ConsoleOnTerminal, LoneEscapeIsAKeyAfterAPause) {
  PtyProgram probe(Probe({"text", "ready:", "keys", "1", "text", "|", "keys", "3", "text", "!"}));
  ASSERT_TRUE(probe.WaitForText("ready:")) << probe.Screen();
  probe.Type("\x1b");
  ASSERT_TRUE(probe.WaitForText("|")) << probe.Screen();
  EXPECT_EQ(probe.Row(1).substr(0, 10), "ready:27 |");
  // Escape alone, then "[A" well after the pause: three keys as typed.
  probe.Type("\x1b");
  // Without this wait the three bytes could join into the up arrow and arrive as 0 58 instead of
  // 27 91 65.
  probe.Settle(200);
  probe.Type("[A");
  ASSERT_TRUE(probe.WaitForText("!")) << probe.Screen();
  EXPECT_EQ(probe.Row(1).substr(0, 20), "ready:27 |27 91 65 !");
  EXPECT_EQ(probe.Wait(), 0);
}

// The window is 80 by 25, counted from 1. Each refused position lies just one step outside an
// edge: column 0, column 81, row 0, row 26. A refused move leaves the cursor where the last letter
// put it, so B to E line up behind A.
TEST(ConsoleOnTerminal, OutOfWindowPositionsAreIgnored) {
  PtyProgram probe(Probe({"mode", "2", "at", "5", "5", "text", "A", "at", "0", "5", "text", "B", "at", "81", "1",
                          "text", "C", "at", "1", "0", "text", "D", "at", "1", "26", "text", "E", "at", "80", "25",
                          "text", "F", "at", "1", "1", "keys", "1"}));
  ASSERT_TRUE(probe.WaitForText("F")) << probe.Screen();
  // Checked after F was written into the bottom right corner: the letters still being on row 5
  // also shows that filling the last cell did not scroll the window.
  EXPECT_EQ(probe.Text(5, 5, 5), "ABCDE");
  EXPECT_EQ(probe.Text(80, 25, 1), "F");
  EXPECT_EQ(probe.CursorColumn(), 1);
  EXPECT_EQ(probe.CursorRow(), 1);
  EndWithAKey(probe);
}

// Text is placed in the middle and on the last row first, so that a clear reaching only part of
// the window would leave some of it behind. "new" is written without a placement and has to land
// at column 1, row 1.
TEST(ConsoleOnTerminal, ClearWindowBlanksAndHomesTheCursor) {
  PtyProgram probe(Probe({"mode", "2", "at", "30", "12", "text", "old", "at", "1", "25", "text", "bottom",
                          "clear", "text", "new", "keys", "1"}));
  ASSERT_TRUE(probe.WaitForText("new")) << probe.Screen();
  EXPECT_EQ(probe.Row(1), "new" + std::string(77, ' '));
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(probe.Row(row), std::string(80, ' ')) << row;
  EXPECT_EQ(probe.CursorColumn(), 4);
  EndWithAKey(probe);
}

TEST(ConsoleOnTerminal, ColoursReverseBlinkAndCursor) {
  // Colour numbers in the text-mode order onto the terminal's palette.
  const int palette[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  std::vector<std::string> commands = {"mode", "2"};
  // One x is written per colour, so colour c stands in column c + 1 of row 1. Colour 1, for
  // example, is in column 2 and must show as palette number 4.
  for (int colour = 0; colour < 16; ++colour) {
    for (const std::string& word : {std::string("colour"), std::to_string(colour), std::string("text"),
                                    std::string("x")}) {
      commands.push_back(word);
    }
  }
  // These letters continue on the same row: R in column 17, B in 18, b in 19 and n in 20. Reverse
  // and blink are switched on and off one at a time in overlapping order, so each of the four
  // combinations appears once. The key wait after "hidden" holds the cursor off until it has been
  // looked at.
  for (const char* word : {"colour", "15", "reverse", "1", "text", "R", "blink", "1", "text", "B", "reverse",
                           "0", "text", "b", "blink", "0", "text", "n", "cursor", "0", "text", "hidden",
                           "keys", "1", "cursor", "3", "text", "shown", "keys", "1"}) {
    commands.push_back(word);
  }
  PtyProgram probe(Probe(commands));
  ASSERT_TRUE(probe.WaitForText("hidden")) << probe.Screen();
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    const CellLook look = probe.Look(colour + 1, 1);
    EXPECT_EQ(look.foreground, palette[colour]);
    EXPECT_EQ(look.background, 0) << "the window is black";
    EXPECT_FALSE(look.reverse);
  }
  struct Expected {
    int column;
    bool reverse;
    bool blink;
  };
  for (const Expected e : {Expected{17, true, false}, Expected{18, true, true}, Expected{19, false, true},
                           Expected{20, false, false}}) {
    SCOPED_TRACE(e.column);
    EXPECT_EQ(probe.Look(e.column, 1).reverse, e.reverse);
    EXPECT_EQ(probe.Look(e.column, 1).blink, e.blink);
    // The foreground stays 15 in reversed cells too: reverse is an attribute of its own here, not
    // a swap of the two colours.
    EXPECT_EQ(probe.Look(e.column, 1).foreground, 15);
  }
  EXPECT_FALSE(probe.CursorVisible());
  probe.Type("x");
  ASSERT_TRUE(probe.WaitForText("shown")) << probe.Screen();
  EXPECT_TRUE(probe.CursorVisible());
  EndWithAKey(probe);
}

TEST(ConsoleOnTerminal, HighBytesTakeOneCellEach) {
  PtyProgram probe(Probe({"mode", "2", "high", "text", "|", "keys", "1"}));
  ASSERT_TRUE(probe.WaitForText("|")) << probe.Screen();
  std::string latin1;
  // Builds the expected text as UTF-8, two bytes for each code from A0 to FF. E9, for example,
  // becomes C3 A9: C0 with the top two bits, then 80 with the lower six.
  for (int code = 0xA0; code <= 0xFF; ++code) {
    latin1 += static_cast<char>(0xC0 | (code >> 6));
    latin1 += static_cast<char>(0x80 | (code & 0x3F));
  }
  // 96 characters: 80 on row 1, the rest and the bar on row 2.
  EXPECT_EQ(probe.Text(1, 1, 80), latin1.substr(0, 160));
  // 160 bytes are the 80 characters of row 1. The 16 left over and the bar fill 17 cells of row 2,
  // which puts the cursor in column 18.
  EXPECT_EQ(probe.Text(1, 2, 17), latin1.substr(160) + "|");
  EXPECT_EQ(probe.CursorColumn(), 18);
  EndWithAKey(probe);
}

TEST(ConsoleOnTerminal, ScreenModesAndTheAlternateScreen) {
  PtyProgram probe(Probe({"modes", "keys", "1", "mode", "2", "modes", "keys", "1", "mode", "0", "mode", "0x0102",
                          "text", " back", "modes", "keys", "1"}));
  // Before any mode is set both numbers are 0102 and the program writes on the user's own screen;
  // only mode 2 moves it to the alternate one.
  ASSERT_TRUE(probe.WaitForText("mode=0102 previous=0102")) << probe.Screen();
  EXPECT_FALSE(probe.AlternateScreen());
  probe.Type("x");
  ASSERT_TRUE(probe.WaitForText("mode=0002 previous=0102")) << probe.Screen();
  EXPECT_TRUE(probe.AlternateScreen());
  probe.Type("x");
  ASSERT_TRUE(probe.WaitForText("back")) << probe.Screen();
  EXPECT_FALSE(probe.AlternateScreen());
  // The first key's "120 " was written before the switch to the alternate screen, and " back"
  // after the return. Finding them side by side shows that the cursor came back to its old place
  // and that nothing from the window, such as the second key's code, stayed behind.
  EXPECT_NE(probe.Screen().find("mode=0102 previous=0102120  back"), std::string::npos)
      << "the user's screen again, as it was left\n" << probe.Screen();
  // The previous mode is 0002 although mode 0 was asked for in between, so that request does not
  // count as a mode the program has been in.
  EXPECT_NE(probe.Screen().find("mode=0102 previous=0002"), std::string::npos) << probe.Screen();
  EndWithAKey(probe);
}

TEST(ConsoleOnTerminal, LineInputEchoesAndEditsUntilReturn) {
  PtyProgram probe(Probe({"mode", "2", "at", "1", "23", "text", "Press:", "line", "keys", "1"}));
  ASSERT_TRUE(probe.WaitForText("Press:")) << probe.Screen();
  // Traced through: abc, DEL takes c away, the up arrow changes nothing, d makes abd, two
  // backspaces leave a, and x makes ax.
  probe.Type("abc\x7f\x1b[Ad\x08\x08x");
  probe.Settle();
  // The two blanks after ax show that erased letters are wiped from the screen, not just stepped
  // over.
  EXPECT_EQ(probe.Text(1, 23, 10), "Press:ax  ");
  probe.Type("\r");
  ASSERT_TRUE(probe.WaitForText("<line>")) << probe.Screen();
  // "<line>" follows ax directly, so Return ends the read without moving the cursor to another
  // row.
  EXPECT_EQ(probe.Text(1, 23, 14), "Press:ax<line>");
  EndWithAKey(probe);
}

TEST(ConsoleOnTerminal, RuntimeErrorStopMessageOnTheUsersScreen) {
  PtyProgram probe(Probe({"mode", "2", "colour", "15", "text", "drawn", "stop", "101"}));
  EXPECT_EQ(probe.Wait(), 101);
  EXPECT_FALSE(probe.AlternateScreen());
  const std::string& output = probe.Output();
  // Searched in the raw output rather than on the screen, because the carriage returns checked
  // below are no longer visible once drawn.
  const std::size_t message = output.find("Runtime error 101 at ");
  ASSERT_NE(message, std::string::npos) << output;
  // The terminal's output processing (ONLCR, as found) puts a CR before the LF.
  const std::string text = output.substr(message);
  // 21 characters up to and including "at ", nine for the address as four hexadecimal digits, a
  // colon and four more, one full stop, and the three bytes of the line end: 34 in all.
  ASSERT_EQ(text.size(), 34u) << text;
  for (const std::size_t i : {21u, 22u, 23u, 24u, 26u, 27u, 28u, 29u}) {
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::islower(text[i])) << text;
  }
  EXPECT_EQ(text.substr(25, 1), ":");
  EXPECT_EQ(text.substr(30), ".\r\r\n");
  EXPECT_NE(probe.Screen().find(text.substr(0, 31)), std::string::npos) << probe.Screen();
  // The line end moved the cursor one row below the message. A foreground of -1 is the terminal's
  // default, where the window had used colour 15.
  EXPECT_EQ(probe.Look(1, probe.CursorRow() - 1).foreground, -1) << "attributes reset before the message";
  EXPECT_EQ(probe.SettingsNow(), probe.SettingsAtStart());
}

TEST(ConsoleOnTerminal, WriteWithAPendingErrorStops) {
  PtyProgram probe(Probe({"mode", "2", "pending", "5", "text", "never"}));
  // The pending error number becomes the exit code, and the text of the write that met it never
  // reaches the terminal. In the message the number is filled up to three digits: 005.
  EXPECT_EQ(probe.Wait(), 5);
  EXPECT_EQ(probe.Output().find("never"), std::string::npos);
  EXPECT_NE(probe.Screen().find("Runtime error 005 at "), std::string::npos) << probe.Screen();
  EXPECT_EQ(probe.SettingsNow(), probe.SettingsAtStart());
}

// Every way the program can end on a terminal: the terminal's settings as
// found, the user's screen, attributes reset, the cursor shown.
struct EndCase {
  const char* name;
  std::vector<std::string> commands;  // after drawing in the window
  std::string typed;                  // once "ready" shows
  int signal;                         // sent once "ready" shows
  int exitCode;
  const char* lastText;               // on the user's screen afterwards, or ""
};

// Two families of exit codes: the STOP key and SIGINT both give 255 and leave ^C on the user's
// screen, while other signals give 128 plus their number, so SIGTERM (15) gives 143, and leave no
// text. Rows with "keys", "1" and a typed x use that key to step on to the command behind it, so
// the crash or stop happens only after "ready" was seen. Rows with "spin" are ended while the
// program is writing and waits for no key.
const EndCase kEnds[] = {
    {"normal end", {"keys", "1"}, "x", 0, 0, ""},
    {"end with another exit code", {"keys", "1", "exit", "7"}, "x", 0, 7, ""},
    {"Ctrl-C at a key wait", {"keys", "5"}, "ab\x03", 0, 255, "^C"},
    {"Ctrl-C in a line read", {"line"}, "ab\x03", 0, 255, "^C"},
    {"Ctrl-C during output", {"spin"}, "\x03", 0, 255, "^C"},
    {"SIGINT at a key wait", {"keys", "1"}, "", SIGINT, 255, "^C"},
    {"SIGINT during output", {"spin"}, "", SIGINT, 255, "^C"},
    {"SIGTERM", {"keys", "1"}, "", SIGTERM, 128 + SIGTERM, ""},
    {"SIGHUP", {"keys", "1"}, "", SIGHUP, 128 + SIGHUP, ""},
    {"SIGQUIT", {"keys", "1"}, "", SIGQUIT, 128 + SIGQUIT, ""},
    {"SIGTERM during output", {"spin"}, "", SIGTERM, 128 + SIGTERM, ""},
    {"a crash", {"keys", "1", "signal", "SEGV"}, "x", 0, 128 + SIGSEGV, ""},
    {"an abort", {"keys", "1", "signal", "ABRT"}, "x", 0, 128 + SIGABRT, ""},
    {"the stack used up", {"keys", "1", "overflow"}, "x", 0, 128 + SIGSEGV, ""},
    {"run-time error stop", {"keys", "1", "stop", "106"}, "x", 0, 106, "Runtime error 106 at "},
};

// Each end also runs the functions given to AtEveryEnd once, the last given
// first, in a program ended by a signal as in one that ends by itself.
TEST(ConsoleOnTerminal, EveryEndRunsTheEndFunctionsAndPutsTheTerminalBack) {
  const TempDir folder;
  const std::string ends = folder / "ends";
  for (const EndCase& row : kEnds) {
    SCOPED_TRACE(row.name);
    // All rows share one file name; removing the file first makes sure that what is read at the
    // end was written by this row's program.
    std::remove(ends.c_str());
    // Sets up each thing the end has to undo: the alternate screen, a colour, reverse, and a
    // hidden cursor.
    std::vector<std::string> commands = {"atend", ends, "mode", "2", "colour", "12", "reverse", "1",
                                         "cursor", "0", "text", "ready"};
    commands.insert(commands.end(), row.commands.begin(), row.commands.end());
    PtyProgram probe(Probe(commands));
    ASSERT_TRUE(probe.WaitForText("ready")) << probe.Screen();
    if (!row.typed.empty()) probe.Type(row.typed);
    if (row.signal != 0) probe.Signal(row.signal);
    EXPECT_EQ(probe.Wait(), row.exitCode) << probe.Screen();
    EXPECT_EQ(probe.SettingsNow(), probe.SettingsAtStart());
    EXPECT_FALSE(probe.AlternateScreen());
    EXPECT_TRUE(probe.CursorVisible());
    // "ready" was drawn in the window only, so it must not be found once the user's screen is
    // back.
    EXPECT_EQ(probe.Screen().find("ready"), std::string::npos) << "the window is gone\n" << probe.Screen();
    if (*row.lastText != '\0') {
      EXPECT_NE(probe.Screen().find(row.lastText), std::string::npos) << probe.Screen();
    }
    // Whatever comes next on the terminal is drawn plainly.
    const std::string& output = probe.Output();
    // rfind gives the largest possible value when it finds nothing, which would satisfy the
    // comparison on the next line; the reset therefore has to be shown present first.
    EXPECT_NE(output.rfind("\x1b[0m"), std::string::npos);
    EXPECT_GT(output.rfind("\x1b[0m"), output.rfind("\x1b[0;"));
    EXPECT_GT(output.rfind("\x1b[?25h"), output.rfind("\x1b[?25l"));
    // The reverse of the order in which the functions were given. A second run of either would add
    // a line and fail the comparison.
    EXPECT_EQ(ReadAll(ends), "second\nfirst\n");
  }
}

// A terminal that takes no more output (nobody reads it, or flow control
// holds it): the STOP key, SIGINT and SIGTERM still end the program, and the
// keyboard is put back; the bytes the terminal never took are given up.
TEST(ConsoleOnTerminal, EndsWhileTheTerminalTakesNoOutput) {
  struct Row {
    const char* name;
    std::string typed;
    int signal;
    int exitCode;
  };
  for (const Row& row : {Row{"Ctrl-C typed", "\x03", 0, 255}, Row{"SIGINT", "", SIGINT, 255},
                         Row{"SIGTERM", "", SIGTERM, 128 + SIGTERM}}) {
    SCOPED_TRACE(row.name);
    PtyProgram probe(Probe({"mode", "2", "text", "ready", "spin"}));
    ASSERT_TRUE(probe.WaitForText("ready")) << probe.Screen();
    // Lets the program write unread until the terminal is full; -1 means it was still running when
    // the time was up.
    ASSERT_EQ(probe.WaitUnread(300), -1) << "writing, its output not read any more";
    if (!row.typed.empty()) probe.Type(row.typed);
    if (row.signal != 0) probe.Signal(row.signal);
    // Still nothing is read here, so the end cannot be helped along by room appearing in the
    // terminal. For the same reason only the exit code and the settings are checked, not the
    // screen.
    EXPECT_EQ(probe.WaitUnread(20000), row.exitCode);
    EXPECT_EQ(probe.SettingsNow(), probe.SettingsAtStart());
  }
}

// Keys typed ahead while the program writes and reads none, beyond the
// key buffer and beyond what the terminal itself holds: Ctrl-C behind them
// is still the STOP key.
TEST(ConsoleOnTerminal, CtrlCIsSeenBehindAnyTypeAhead) {
  for (const std::size_t ahead : {std::size_t{300}, std::size_t{256} * 1024}) {
    SCOPED_TRACE(ahead);
    PtyProgram probe(Probe({"mode", "2", "text", "ready", "spin"}));
    ASSERT_TRUE(probe.WaitForText("ready")) << probe.Screen();
    // The larger amount does not fit into the terminal at once, so the typing can finish only if
    // the program takes bytes in while it is busy writing.
    probe.Type(std::string(ahead, 'x') + "\x03", 20000);
    EXPECT_EQ(probe.Wait(20000), 255);
    EXPECT_NE(probe.Screen().find("^C"), std::string::npos) << probe.Screen();
    EXPECT_EQ(probe.SettingsNow(), probe.SettingsAtStart());
  }
}

// The job stopped as by Ctrl-Z at a shell (SIGTSTP to its process group):
// the terminal is as it was found while it is stopped; continued (fg), the
// keyboard is raw again and the window is drawn again cell for cell: text
// in colours, reverse and blinking, the cursor hidden and waiting in the
// last column, keys working.
TEST(ConsoleOnTerminal, StoppedJobGetsItsTerminalBackAndDrawsItsWindowAgain) {
  PtyProgram shell(AsShellJob(Probe({"mode", "2", "colour", "12", "text", "ready", "reverse", "1", "at", "30",
                                     "10", "text", "reverse", "colour", "15", "blink", "1", "at", "1", "25", "text",
                                     "blinking", "reverse", "0", "blink", "0", "at", "76", "24", "text", "edge!",
                                     "cursor", "0", "keys", "1", "text", "|", "keys", "1"})));
  ASSERT_TRUE(shell.WaitForText("edge!")) << shell.Screen();
  // The command hiding the cursor comes after "edge!", so the picture is taken only once the
  // output has come to rest.
  shell.Settle();
  const std::string window = shell.Picture();
  ASSERT_TRUE(shell.AlternateScreen());
  // Has to hold before the kill below: a group of 0 would send the signal to the test's own
  // process group instead.
  ASSERT_GT(shell.ForegroundGroup(), 0);
  kill(-shell.ForegroundGroup(), SIGTSTP);
  // 148 is 128 plus 20, the number of SIGTSTP on Linux: the shell's report that the job was
  // stopped and did not end.
  ASSERT_TRUE(shell.WaitForText(" stopped 148")) << shell.Screen();
  EXPECT_FALSE(shell.AlternateScreen());
  EXPECT_TRUE(shell.CursorVisible());
  EXPECT_EQ(shell.SettingsNow(), shell.SettingsAtStart());
  shell.Type("\r");  // the shell's line; then fg
  // Used for reading the terminal in short turns: the text waited for is a control character that
  // is not expected on the screen, so each call handles output for up to 20 and the loop then
  // looks again, at most 250 times.
  for (int waited = 0; waited < 5000 && !shell.AlternateScreen(); waited += 20) shell.WaitForText("\x01", 20);
  shell.Settle();
  EXPECT_EQ(shell.Picture(), window);
  const Flags raw = ParseFlags(shell.SettingsNow());
  EXPECT_EQ(raw.local & (ECHO | ICANON | ISIG), 0u) << shell.SettingsNow();
  // The window being right is not enough; this key and the next show that the interrupted key wait
  // goes on after the stop.
  shell.Type("x");
  ASSERT_TRUE(shell.WaitForText("|")) << shell.Screen();
  shell.Type("y");
  EXPECT_EQ(shell.Wait(), 0) << shell.Screen();
  EXPECT_EQ(shell.SettingsNow(), shell.SettingsAtStart());
}

TEST(ConsoleOnPipes, KeysAreTheInputsBytesDecoded) {
  // Six codes are read as keys: 89, 13, 0 58 for the up arrow, then 27 97, since Escape followed
  // by a letter is two keys. The line read takes "b" and Return without echoing them on a pipe,
  // and q is left for the last wait. The literal is split after the Escape because a and b would
  // otherwise be read as further digits of the hexadecimal escape.
  const PipedRun run = RunPiped(Probe({"keys", "6", "text", "|", "line", "keys", "1"}),
                                "Y\r\x1b[A\x1b"
                                "ab\rq");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "89 13 0 58 27 97 |<line>113 \x1b[0m\x1b[?25h");
}

TEST(ConsoleOnPipes, AWaitAfterTheInputEndedEndsAsTheStopKey) {
  struct Row {
    const char* name;
    std::vector<std::string> commands;
    std::string input;
    std::string output;
  };
  // What was read before the input ended is still delivered, a trailing Escape as 27 included;
  // only the wait after that ends the program. In the line read the letters typed without a Return
  // are neither echoed nor handed over, so "<line>" does not appear.
  const Row rows[] = {
      {"key wait", {"keys", "3"}, "ab", "97 98 \x1b[0m\x1b[?25h^C\r\n"},
      {"no input at all", {"keys", "1"}, "", "\x1b[0m\x1b[?25h^C\r\n"},
      {"trailing Escape first", {"keys", "2"}, "\x1b", "27 \x1b[0m\x1b[?25h^C\r\n"},
      {"line read", {"line"}, "no return", "\x1b[0m\x1b[?25h^C\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PipedRun run = RunPiped(Probe(row.commands), row.input);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.output, row.output);
  }
}

TEST(ConsoleOnPipes, RuntimeErrorStopGoesToStandardOutput) {
  const PipedRun run = RunPiped(Probe({"mode", "2", "text", "drawn", "stop", "3"}), "");
  EXPECT_EQ(run.exitCode, 3);
  const std::string prefix = "\x1b[?1049h\x1b[H\x1b[2Jdrawn\x1b[?1049l\x1b[0m\x1b[?25hRuntime error 003 at ";
  EXPECT_EQ(run.output.substr(0, prefix.size()), prefix);
  // The address is checked by length alone: nine characters, a full stop, CR and LF make 12. No
  // terminal is there to add a second CR.
  EXPECT_EQ(run.output.size(), prefix.size() + 12) << run.output;
}

}  // namespace
