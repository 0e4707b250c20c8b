// The field editors end to end: editor_probe runs one editor on a real
// pseudo-terminal, the test types keys and reads the emulated screen, the
// stored value and the key that ended editing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "testing/terminal.h"
#include "testing/testing.h"

namespace {

using namespace std::string_literals;

// Keys as the terminal sends them.
const std::string kReturn = "\r";
const std::string kTab = "\t";
const std::string kEscape = "\x1b";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kRight = "\x1b[C";
const std::string kLeft = "\x1b[D";
const std::string kDel = "\x1b[3~";
const std::string kF1 = "\x1bOP";  // comes as 0, 62h: ignored
const std::string kCtrlA = "\x01";  // start of the text
const std::string kCtrlD = "\x04";  // right
const std::string kCtrlE = "\x05";  // up
const std::string kCtrlF = "\x06";  // end of the text
const std::string kCtrlG = "\x07";  // delete under the cursor
const std::string kBackspace = "\x08";
const std::string kRubout = "\x7f";
const std::string kCtrlS = "\x13";  // left
const std::string kCtrlX = "\x18";  // down
const std::string kCtrlY = "\x19";  // delete to the end

// Every editor here stands at column 4, row 2: console column 5, row 3.
constexpr int kColumn = 4;
constexpr int kRow = 2;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The screen row of the field: shown from the field's first column, blanks elsewhere.
std::string FieldRow(const std::string& shown) {
  std::string row(80, ' ');
  row.replace(kColumn, shown.size(), shown);
  return row;
}

struct EditorSetup {
  std::string kind;  // text, real, int, yesno
  int width;
  std::string start;
};

struct Outcome {
  int exitKey = -1;
  std::string value;
  std::string bytes;  // reals only
};

struct LeavingCase;

class EditorScreen : public ::testing::Test {
 protected:
  std::string ResultPath() const { return dir_ / "result"; }

  // Starts the editor and waits until it takes keys.
  std::unique_ptr<PtyProgram> Start(const EditorSetup& setup) {
    std::filesystem::remove(ResultPath());
    auto pty = std::make_unique<PtyProgram>(std::vector<std::string>{
        std::string(TEST_BIN_DIR) + "/editor_probe", ResultPath(), setup.kind,
        std::to_string(setup.width), std::to_string(kColumn), std::to_string(kRow), setup.start});
    EXPECT_TRUE(pty->WaitForText("editor_probe")) << pty->Screen();
    return pty;
  }

  // Waits for the program to end and reads what it stored.
  Outcome Finish(PtyProgram& pty) {
    EXPECT_EQ(pty.Wait(), 0) << pty.Screen();
    Outcome outcome;
    std::ifstream in(ResultPath());
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
      if (name == "exit") outcome.exitKey = std::stoi(value);
      if (name == "value") outcome.value = value;
      if (name == "bytes") outcome.bytes = value;
    }
    return outcome;
  }

  // Types the case's keys and checks the stored value, the exit key and the field's row.
  Outcome Leave(const LeavingCase& c);

  TempDir dir_;
};

// Feeds the emulator until the field's row and the cursor are as expected.
bool WaitForField(PtyProgram& pty, const std::string& row, int cursor) {
  for (int i = 0; i < 150; ++i) {
    pty.Settle(20);
    if (pty.Row(kRow + 1) == row && pty.CursorRow() == kRow + 1 && pty.CursorColumn() == kColumn + 1 + cursor)
      return true;
  }
  return false;
}

// --- What a field shows while it is edited, and where the cursor stands.

struct WhileEditingCase {
  const char* rule;
  EditorSetup setup;
  std::string keys;
  std::string shown;  // from the field's start
  int cursor;         // characters left of the cursor
};

const std::string kFull = "ABCDEFGHIJKLMNOPQRST";  // exactly 20 characters
const std::string kLong = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // 30

const WhileEditingCase kWhileEditing[] = {
    {"start: text and fill", {"text", 20, "Input.dat"}, "", "Input.dat" + Repeat("_", 11), 0},
    {"first key replaces the text", {"text", 20, "Input.dat"}, "A", "A" + Repeat("_", 19), 1},
    {"end first, then typed", {"text", 20, "Input.dat"}, kCtrlF + "A", "Input.datA" + Repeat("_", 10), 10},
    {"left at the start first, then typed", {"text", 20, "Input.dat"}, kLeft + "A",
     "AInput.dat" + Repeat("_", 10), 1},
    {"right stops at the end", {"text", 20, "Input.dat"}, Repeat(kRight, 12), "Input.dat" + Repeat("_", 11), 9},
    {"4 stops at the end", {"text", 20, "Input.dat"}, Repeat(kCtrlD, 12), "Input.dat" + Repeat("_", 11), 9},
    {"19 stops at the start", {"text", 20, "Input.dat"}, kCtrlF + Repeat(kCtrlS, 12),
     "Input.dat" + Repeat("_", 11), 0},
    {"1 goes to the start", {"text", 20, "Input.dat"}, kCtrlF + kCtrlA, "Input.dat" + Repeat("_", 11), 0},
    {"backspace at the start does nothing", {"text", 20, "Input.dat"}, kBackspace + kRubout,
     "Input.dat" + Repeat("_", 11), 0},
    {"backspace at the end", {"text", 20, "Input.dat"}, kCtrlF + kBackspace + kRubout,
     "Input.d" + Repeat("_", 13), 7},
    {"backspace inside", {"text", 20, "Input.dat"}, Repeat(kRight, 5) + kBackspace,
     "Inpu.dat" + Repeat("_", 12), 4},
    {"7 deletes under the cursor", {"text", 20, "Input.dat"}, kCtrlG, "nput.dat" + Repeat("_", 12), 0},
    {"DEL deletes under the cursor", {"text", 20, "Input.dat"}, kRight + kDel, "Iput.dat" + Repeat("_", 12), 1},
    {"7 at the end does nothing", {"text", 20, "Input.dat"}, kCtrlF + kCtrlG, "Input.dat" + Repeat("_", 11), 9},
    {"25 removes to the end", {"text", 20, "Input.dat"}, Repeat(kRight, 5) + kCtrlY, "Input" + Repeat("_", 15), 5},
    {"full field: typed inside drops the last", {"text", 20, kFull}, kRight + kRight + "x",
     "ABxCDEFGHIJKLMNOPQRS", 3},
    {"full field: typed at the width is ignored", {"text", 20, kFull}, kCtrlF + "x", kFull, 20},
    {"NUL and a 0-prefixed unknown code do nothing", {"text", 20, "Input.dat"}, "\0"s + kF1 + "B",
     "BInput.dat" + Repeat("_", 10), 1},
    {"other control codes do nothing", {"text", 20, "Input.dat"}, "\x02\x0b\x1a" + "B"s,
     "BInput.dat" + Repeat("_", 10), 1},
    {"longer text shown whole, no fill", {"text", 20, kLong}, "", kLong, 0},
    {"longer text: typed at the width is ignored", {"text", 20, kLong}, Repeat(kRight, 20) + "x", kLong, 20},
    {"real: start", {"real", 16, "1"}, "", " 1.0000000E+0000", 0},
    {"real: first accepted key clears", {"real", 16, "1"}, "1.5E3", "1.5E3" + Repeat("_", 11), 5},
    {"real: lower-case e and letters ignored", {"real", 16, "1"}, "2e!a", "2" + Repeat("_", 15), 1},
    // The old text stays: 7 goes in front and the full field drops its last character.
    {"real: an ignored key still ends the first key", {"real", 16, "1"}, "x7", "7 1.0000000E+000", 1},
    {"yesno: cursor at the field's start", {"yesno", 0, "No"}, " ", "Yes", 0},
    {"int: start right-aligned", {"int", 4, "42"}, "", "  42", 0},
    {"int: editor shows a wide value whole", {"int", 4, "-1000"}, "", "-1000", 0},
    {"int: typed text", {"int", 4, "42"}, "-7", "-7__", 2},
};

TEST_F(EditorScreen, ShowsTheFieldWhileEditing) {
  for (const WhileEditingCase& c : kWhileEditing) {
    SCOPED_TRACE(c.rule);
    auto pty = Start(c.setup);
    pty->Type(c.keys);
    EXPECT_TRUE(WaitForField(*pty, FieldRow(c.shown), c.cursor))
        << "row    [" << pty->Row(kRow + 1) << "]\nwanted [" << FieldRow(c.shown) << "]\ncursor "
        << pty->CursorColumn() << "," << pty->CursorRow() << "\n";
    pty->Type(kTab);
    Finish(*pty);
  }
}

// --- What a field stores and shows once it is left.

struct LeavingCase {
  const char* rule;
  EditorSetup setup;
  std::string keys;  // the last one ends editing
  std::string shown;
  std::string value;
  int exitKey;
};

Outcome EditorScreen::Leave(const LeavingCase& c) {
  auto pty = Start(c.setup);
  pty->Type(c.keys);
  const Outcome outcome = Finish(*pty);
  EXPECT_EQ(outcome.exitKey, c.exitKey);
  EXPECT_EQ(outcome.value, c.value);
  EXPECT_EQ(pty->Row(kRow + 1), FieldRow(c.shown));
  return outcome;
}

const LeavingCase kLeaving[] = {
    {"first key", {"text", 20, "Input.dat"}, "A" + kReturn, "A", "A", 13},
    {"end, then typed", {"text", 20, "Input.dat"}, kCtrlF + "A" + kReturn, "Input.datA", "Input.datA", 13},
    {"left, then typed", {"text", 20, "Input.dat"}, kLeft + "A" + kReturn, "AInput.dat", "AInput.dat", 13},
    {"untouched", {"text", 20, "Input.dat"}, kReturn, "Input.dat", "Input.dat", 13},
    {"fill replaced by blanks, blanks typed kept", {"text", 20, "Input.dat"}, kCtrlF + "  " + kTab, "Input.dat",
     "Input.dat  ", 9},
    {"leading blank kept", {"text", 20, "Input.dat"}, " x" + kTab, " x", " x", 9},
    {"empty", {"text", 20, "Input.dat"}, kCtrlY + kReturn, "", "", 13},
    {"Escape keeps what was typed", {"text", 20, "Input.dat"}, "AB" + kEscape, "AB", "AB", 27},
    {"up arrow", {"text", 20, "Input.dat"}, kUp, "Input.dat", "Input.dat", 5},
    {"down arrow", {"text", 20, "Input.dat"}, kDown, "Input.dat", "Input.dat", 24},
    {"5 typed", {"text", 20, "Input.dat"}, kCtrlE, "Input.dat", "Input.dat", 5},
    {"24 typed", {"text", 20, "Input.dat"}, kCtrlX, "Input.dat", "Input.dat", 24},
    {"full field", {"text", 20, kFull}, kRight + "x" + kReturn, "AxBCDEFGHIJKLMNOPQRS", "AxBCDEFGHIJKLMNOPQRS", 13},
    {"longer text kept whole", {"text", 20, kLong}, kReturn, kLong, kLong, 13},
    // Inserting into a longer text grows it; the redraw covers at most the width from the new
    // character, so the old tail behind it (from 'V' on) is not moved and 'U' is not shown.
    {"longer text grows", {"text", 20, kLong}, kRight + "x" + kReturn, "AxBCDEFGHIJKLMNOPQRSTVWXYZ0123",
     "AxBCDEFGHIJKLMNOPQRSTUVWXYZ0123", 13},
};

TEST_F(EditorScreen, TextStoresAndShowsOnLeaving) {
  for (const LeavingCase& c : kLeaving) {
    SCOPED_TRACE(c.rule);
    Leave(c);
  }
}

TEST_F(EditorScreen, TextNeverGrowsBeyond80Characters) {
  // Drawn from column 1 so that the 80 characters fill the row exactly.
  const std::string start = Repeat("0123456789", 8);
  auto pty = std::make_unique<PtyProgram>(std::vector<std::string>{
      std::string(TEST_BIN_DIR) + "/editor_probe", ResultPath(), "text", "20", "0", "0", start});
  ASSERT_TRUE(pty->WaitForText("editor_probe"));
  pty->Type(kRight + "x" + kReturn);
  const Outcome outcome = Finish(*pty);
  EXPECT_EQ(outcome.value, "0x" + start.substr(1, 78));
}

const LeavingCase kNumberLeaving[] = {
    {"real untouched", {"real", 16, "1"}, kReturn, " 1.0000000E+0000", " 1.00000000000000E+0000", 13},
    {"real typed", {"real", 16, "1"}, "1.5E3" + kReturn, " 1.5000000E+0003", " 1.50000000000000E+0003", 13},
    {"real: two points store 0", {"real", 16, "1"}, "1..5" + kReturn, " 0.0000000E+0000",
     " 0.00000000000000E+0000", 13},
    {"real: lower-case e ignored", {"real", 16, "1"}, "1e3" + kReturn, " 1.3000000E+0001",
     " 1.30000000000000E+0001", 13},
    {"real: E alone stores 0", {"real", 16, "1"}, "E" + kReturn, " 0.0000000E+0000", " 0.00000000000000E+0000",
     13},
    {"real: stored as Real6", {"real", 16, "1"}, "0.1" + kTab, " 1.0000000E-0001", " 1.00000000000023E-0001", 9},
    {"real: Escape stores what was typed", {"real", 16, "1"}, "-.5" + kEscape, "-5.0000000E-0001",
     "-5.00000000000000E-0001", 27},
    {"real: up arrow stores too", {"real", 16, "1"}, "2" + kUp, " 2.0000000E+0000", " 2.00000000000000E+0000", 5},
    {"real: typed at the width ignored", {"real", 16, "1"}, kCtrlF + "5" + kReturn, " 1.0000000E+0000",
     " 1.00000000000000E+0000", 13},
    {"real: edited in place", {"real", 16, "1"}, kCtrlF + Repeat(kBackspace, 4) + "0003" + kReturn,
     " 1.0000000E+0003", " 1.00000000000000E+0003", 13},
    // Too large for a Real6: limited to the largest one.
    {"real: beyond the Real6 range", {"real", 16, "1"}, "1E4000" + kReturn, " 1.7014118E+0038",
     " 1.70141183460314E+0038", 13},
    {"real: below the Real6 range", {"real", 16, "1"}, "-1E-50" + kReturn, " 0.0000000E+0000",
     " 0.00000000000000E+0000", 13},
    {"int untouched", {"int", 4, "42"}, kReturn, "  42", "42", 13},
    {"int typed", {"int", 4, "42"}, "+7" + kReturn, "   7", "7", 13},
    {"int: a point stores 0", {"int", 4, "42"}, "12.5" + kReturn, "   0", "0", 13},
    {"int: a sign alone stores 0", {"int", 4, "42"}, "-" + kReturn, "   0", "0", 13},
    {"int: an exponent stores 0", {"int", 4, "42"}, "1E2" + kReturn, "   0", "0", 13},
    {"int: negative", {"int", 4, "42"}, "-12" + kEscape, " -12", "-12", 27},
    // 99999 - 65536 * 2 = -31073: six characters, one column beyond the field.
    {"int: low 16 bits, negative", {"int", 5, "0"}, "99999" + kReturn, "-31073", "-31073", 13},
    {"int: low 16 bits, positive", {"int", 5, "0"}, "70000" + kReturn, " 4464", "4464", 13},
    {"int: wider than the field, shown whole", {"int", 4, "-1000"}, kDown, "-1000", "-1000", 24},
    // An ignored first key keeps the old text: '5' goes in front of '  42', dropping the '2'.
    {"int: ignored first key", {"int", 4, "42"}, "x5" + kReturn, "   0", "0", 13},
};

TEST_F(EditorScreen, NumbersStoreAndShowOnLeaving) {
  for (const LeavingCase& c : kNumberLeaving) {
    SCOPED_TRACE(c.rule);
    const Outcome outcome = Leave(c);
    // A stored zero is six zero bytes.
    if (c.setup.kind == "real" && c.value == " 0.00000000000000E+0000") {
      EXPECT_EQ(outcome.bytes, "00 00 00 00 00 00");
    }
  }
}

const LeavingCase kYesNo[] = {
    {"Y sets", {"yesno", 0, "No"}, "Y" + kReturn, "Yes", "Yes", 13},
    {"y sets", {"yesno", 0, "No"}, "y" + kReturn, "Yes", "Yes", 13},
    {"T sets", {"yesno", 0, "No"}, "T" + kReturn, "Yes", "Yes", 13},
    {"t sets", {"yesno", 0, "No"}, "t" + kReturn, "Yes", "Yes", 13},
    {"Y on Yes keeps it", {"yesno", 0, "Yes"}, "Y" + kReturn, "Yes", "Yes", 13},
    // The redraw blanks the field first, so no 's' is left behind 'No'.
    {"N clears", {"yesno", 0, "Yes"}, "N" + kReturn, "No", "No", 13},
    {"n clears", {"yesno", 0, "Yes"}, "n" + kReturn, "No", "No", 13},
    {"F clears", {"yesno", 0, "Yes"}, "F" + kReturn, "No", "No", 13},
    {"f clears", {"yesno", 0, "Yes"}, "f" + kReturn, "No", "No", 13},
    {"blank toggles", {"yesno", 0, "No"}, " " + kReturn, "Yes", "Yes", 13},
    {"blank toggles back", {"yesno", 0, "No"}, "  " + kReturn, "No", "No", 13},
    {"blank toggles each time", {"yesno", 0, "No"}, "   " + kReturn, "Yes", "Yes", 13},
    {"left toggles", {"yesno", 0, "No"}, kLeft + kReturn, "Yes", "Yes", 13},
    {"right toggles", {"yesno", 0, "Yes"}, kRight + kReturn, "No", "No", 13},
    {"other keys change nothing", {"yesno", 0, "Yes"}, "xZ1" + kCtrlF + kDel + kF1 + kReturn, "Yes", "Yes", 13},
    {"last of several wins", {"yesno", 0, "No"}, "Yn" + kReturn, "No", "No", 13},
    {"up", {"yesno", 0, "No"}, kUp, "No", "No", 5},
    {"down", {"yesno", 0, "No"}, kDown, "No", "No", 24},
    {"5 typed", {"yesno", 0, "No"}, kCtrlE, "No", "No", 5},
    {"Tab", {"yesno", 0, "Yes"}, kTab, "Yes", "Yes", 9},
    {"Escape keeps the change", {"yesno", 0, "No"}, "Y" + kEscape, "Yes", "Yes", 27},
};

TEST_F(EditorScreen, YesNoStoresAndShowsOnLeaving) {
  for (const LeavingCase& c : kYesNo) {
    SCOPED_TRACE(c.rule);
    Leave(c);
  }
}

// Count of non-overlapping occurrences of what in text.
int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST_F(EditorScreen, YesNoRedrawsAfterEveryKey) {
  auto pty = Start({"yesno", 0, "No"});
  pty->Type("xq" + kReturn);
  Finish(*pty);
  // Once at the start, then after each of the three keys, the ignored ones too.
  EXPECT_EQ(Occurrences(pty->Output(), "No"), 4);
  EXPECT_EQ(Occurrences(pty->Output(), "    "), 3);
}

}  // namespace
