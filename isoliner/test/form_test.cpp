// The settings form end to end: form_probe loads the settings file of a
// temporary directory, shows and edits the form on a real pseudo-terminal
// and saves; the test types keys and reads the emulated screen, the fields
// the form left and the file it wrote.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "isoliner/settings.h"
#include "testing/settings_lines.h"
#include "testing/terminal.h"
#include "testing/testing.h"

namespace {

const std::string kReturn = "\r";
const std::string kTab = "\t";
const std::string kEscape = "\x1b";
const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kCtrlE = "\x05";  // up, typed as a code
const std::string kCtrlX = "\x18";  // down, typed as a code


// Every row of the screen; rows not given are blank.
std::vector<std::string> ScreenRows(const std::map<int, std::string>& rows) {
  std::vector<std::string> screen(25, std::string(80, ' '));
  for (const auto& [row, text] : rows) screen[row - 1].replace(0, text.size(), text);
  return screen;
}

const std::map<int, std::string> kDefaultForm = {
    {1, "         Contour line for Grid Data Ver.1.0 by Q.Zelvan"},
    {3, "Input file  : Input.dat"},
    {4, "Output file : Output"},
    {5, "Data column :    1 Skip lines :    0"},
    {7, "  GRIDS"},
    {8, "Number of grids I : 100      J : 100"},
    {9, "x =  0.0000000E+0000 +  1.0000000E+0000*I"},
    {10, "y =  0.0000000E+0000 +  1.0000000E+0000*J"},
    {12, "  CONTOUR LINES"},
    {13, "Minimum         :  0.0000000E+0000"},
    {14, "Increment       :  1.0000000E+0000"},
    {15, "Number of Lines : 10"},
    {17, "  POSITION"},
    {18, "Origin (   200 ,   200 )"},
    {19, "Grid size x :    20  y :    20"},
    {20, "Symmetrical : No"},
    {21, "Coordinate : Yes"},
    {23, "Execute : No"},
};

struct Place {
  int column;  // 1-based console position of the field's first character
  int row;
};

// Field n (1-20) starts at kFieldPlace[n - 1], directly behind its label.
const Place kFieldPlace[20] = {
    {15, 3},  {15, 4},  {15, 5},  {33, 5},  {20, 8},  {33, 8},  {5, 9},   {24, 9},  {5, 10},  {24, 10},
    {19, 13}, {19, 14}, {19, 15}, {10, 18}, {18, 18}, {15, 19}, {26, 19}, {15, 20}, {14, 21}, {11, 23},
};

class Form : public ::testing::Test {
 protected:
  void WriteSettingsFile(const std::string& bytes) {
    std::ofstream out(dir_ / kSettingsFileName, std::ios::binary);
    out << bytes;
  }
  std::string SettingsFile() const {
    std::ifstream in(dir_ / kSettingsFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Starts the form and waits until it is drawn and waits in Execute.
  std::unique_ptr<PtyProgram> Start() {
    PtyOptions options;
    options.workDir = dir_.Path();
    auto pty = std::make_unique<PtyProgram>(
        std::vector<std::string>{std::string(TEST_BIN_DIR) + "/form_probe", dir_ / "result"}, options);
    EXPECT_TRUE(WaitForField(*pty, 20)) << pty->Screen();
    return pty;
  }

  // Waits for the program to end; returns the fields it left.
  std::map<std::string, std::string> Finish(PtyProgram& pty) {
    EXPECT_EQ(pty.Wait(), 0) << pty.Screen();
    std::map<std::string, std::string> fields;
    std::ifstream in(dir_ / "result");
    std::string line;
    while (std::getline(in, line)) {
      const auto eq = line.find('=');
      fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(fields["SaveError"], "0");
    return fields;
  }

  // Feeds the emulator until the cursor stands at field n.
  static bool WaitForField(PtyProgram& pty, int n) {
    const Place place = kFieldPlace[n - 1];
    for (int i = 0; i < 150; ++i) {
      pty.Settle(20);
      if (pty.CursorColumn() == place.column && pty.CursorRow() == place.row) return true;
    }
    return false;
  }

  static void ExpectScreen(const PtyProgram& pty, const std::map<int, std::string>& rows) {
    const std::vector<std::string> want = ScreenRows(rows);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(pty.Row(row), want[row - 1]) << "row " << row;
  }

  TempDir dir_;
};

TEST_F(Form, DrawsTheDefaultsWithoutASettingsFile) {
  auto pty = Start();
  ExpectScreen(*pty, kDefaultForm);
  pty->Type(kReturn);
  const auto fields = Finish(*pty);
  EXPECT_EQ(fields.at("Execute"), "No");
  EXPECT_EQ(fields.at("InputFile"), "Input.dat");
  EXPECT_EQ(SettingsFile(), Lines(kDefaultLines));
}

TEST_F(Form, DrawsLongNamesWholeAndCutsWideNumbers) {
  std::vector<std::string> lines = kDefaultLines;
  lines[0] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";  // 30 characters
  lines[1] = "LongOutputBaseName_123456";       // 25
  lines[2] = "-1000";                            // DataColumn
  lines[4] = "12345";                            // GridsI
  lines[12] = "100";                             // NumberOfLines
  lines[13] = "-31073";                          // OriginX
  lines[16] = "-1";                              // GridSizeY
  WriteSettingsFile(Lines(lines));
  auto pty = Start();
  std::map<int, std::string> form = kDefaultForm;
  form[3] = "Input file  : ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
  form[4] = "Output file : LongOutputBaseName_123456";
  // The display texts hold 4, 4, 2 and 6 characters: the digits are cut.
  form[5] = "Data column : -100 Skip lines :    0";
  form[8] = "Number of grids I :1234      J : 100";
  form[15] = "Number of Lines : 10";
  form[18] = "Origin ( -31073 ,   200 )";
  form[19] = "Grid size x :    20  y :    -1";
  ExpectScreen(*pty, form);

  // The editors show the values whole: the name without fill, -1000 over the blank behind it.
  pty->Type(kTab);
  ASSERT_TRUE(WaitForField(*pty, 1));
  EXPECT_EQ(pty->Row(3), ScreenRows(form)[2]);
  pty->Type(kTab + kTab);
  ASSERT_TRUE(WaitForField(*pty, 3));
  form[5] = "Data column : -1000Skip lines :    0";
  ExpectScreen(*pty, form);
  pty->Type(kEscape);
  const auto fields = Finish(*pty);
  EXPECT_EQ(fields.at("InputFile"), lines[0]);
  EXPECT_EQ(fields.at("OutputFile"), lines[1]);
  EXPECT_EQ(fields.at("DataColumn"), "-1000");
  EXPECT_EQ(fields.at("NumberOfLines"), "100");
  EXPECT_EQ(SettingsFile(), Lines(lines));
}

struct OrderCase {
  const char* what;
  std::vector<std::pair<std::string, int>> steps;  // key typed, field it leads to
};

std::vector<std::pair<std::string, int>> Steps(const std::string& key, std::vector<int> fields) {
  std::vector<std::pair<std::string, int>> steps;
  for (int field : fields) steps.emplace_back(key, field);
  return steps;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> fields;
  for (int n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1) fields.push_back(n);
  return fields;
}

std::vector<OrderCase> OrderCases() {
  std::vector<OrderCase> cases = {
      {"Tab forward, after 20 comes 1", Steps(kTab, Range(1, 20))},
      {"down forward, after 20 comes 1", Steps(kDown, Range(1, 20))},
      {"24 typed goes forward", Steps(kCtrlX, Range(1, 3))},
      {"up backward, before 1 comes 20", Steps(kUp, Range(19, 1))},
      {"5 typed goes backward", Steps(kCtrlE, Range(19, 17))},
  };
  cases[0].steps.emplace_back(kTab, 1);
  cases[1].steps.emplace_back(kDown, 1);
  cases[3].steps.emplace_back(kUp, 20);
  // Return moves on in fields 1 to 19 and never leaves there.
  OrderCase returns{"Return forward through 1 to 19", {{kTab, 1}}};
  for (auto step : Steps(kReturn, Range(2, 20))) returns.steps.push_back(step);
  cases.push_back(returns);
  return cases;
}

TEST_F(Form, MovesBetweenFieldsInLoopOrder) {
  for (const OrderCase& c : OrderCases()) {
    SCOPED_TRACE(c.what);
    auto pty = Start();
    for (const auto& [key, field] : c.steps) {
      pty->Type(key);
      ASSERT_TRUE(WaitForField(*pty, field))
          << "field " << field << ", cursor " << pty->CursorColumn() << "," << pty->CursorRow();
    }
    pty->Type(kEscape);
    EXPECT_EQ(Finish(*pty).at("Execute"), "No");
    // Passing through the fields changed nothing, on the screen or in the file.
    ExpectScreen(*pty, kDefaultForm);
    EXPECT_EQ(SettingsFile(), Lines(kDefaultLines));
  }
}

struct LeaveCase {
  const char* what;
  std::string keys;
  std::map<std::string, std::string> want;  // fields the form left
};

const LeaveCase kLeaveCases[] = {
    {"Return at once: Execute No", kReturn, {{"Execute", "No"}}},
    {"Y then Return: Execute Yes", "Y" + kReturn, {{"Execute", "Yes"}}},
    {"blank then Return: Execute Yes", " " + kReturn, {{"Execute", "Yes"}}},
    {"Escape on Execute", "Y" + kEscape, {{"Execute", "Yes"}}},
    {"Escape elsewhere keeps Execute set before", "Y" + kUp + "N" + kEscape,
     {{"Execute", "Yes"}, {"Coordinate", "No"}}},
    {"Escape keeps what was typed in the field", kTab + "ABC" + kEscape, {{"InputFile", "ABC"}, {"Execute", "No"}}},
    {"Return on Execute after going round", kTab + "Z" + kUp + kReturn, {{"InputFile", "Z"}, {"Execute", "No"}}},
};

TEST_F(Form, LeavesOnEscapeOrReturnOnExecute) {
  for (const LeaveCase& c : kLeaveCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / kSettingsFileName);
    auto pty = Start();
    pty->Type(c.keys);
    const auto fields = Finish(*pty);
    for (const auto& [name, value] : c.want) EXPECT_EQ(fields.at(name), value) << name;
  }
}

TEST_F(Form, KeepsAndSavesEveryChange) {
  auto pty = Start();
  pty->Type(kTab + "G.DAT" + kTab + "OUT" + kReturn + "7" + kDown + "3" + kTab + "50" + kTab + "60" + kTab +
            "-1.5" + kTab + "0.25" + kTab + "2" + kTab + "4" + kTab + "-10" + kTab + "0.5" + kTab + "20" +
            kTab + "-5" + kTab + "99999" + kTab + "15" + kTab + "25" + kTab + "Y" + kTab + "N" + kEscape);
  const auto fields = Finish(*pty);
  const std::map<std::string, std::string> want = {
      {"InputFile", "G.DAT"},
      {"OutputFile", "OUT"},
      {"DataColumn", "7"},
      {"SkipLines", "3"},
      {"GridsI", "50"},
      {"GridsJ", "60"},
      {"X0", "-1.50000000000000E+0000"},
      {"Dx", " 2.50000000000000E-0001"},
      {"Y0", " 2.00000000000000E+0000"},
      {"Dy", " 4.00000000000000E+0000"},
      {"Minimum", "-1.00000000000000E+0001"},
      {"Increment", " 5.00000000000000E-0001"},
      {"NumberOfLines", "20"},
      {"OriginX", "-5"},
      {"OriginY", "-31073"},  // 99999 in 16 bits
      {"GridSizeX", "15"},
      {"GridSizeY", "25"},
      {"Symmetrical", "Yes"},
      {"Coordinate", "No"},
      {"Execute", "No"},
  };
  for (const auto& [name, value] : want) EXPECT_EQ(fields.at(name), value) << name;
  EXPECT_EQ(SettingsFile(), Lines({"G.DAT", "OUT", "7", "3", "50", "60", "-1.50000000000000E+0000",
                                   " 2.00000000000000E+0000", " 2.50000000000000E-0001", " 4.00000000000000E+0000",
                                   "-1.00000000000000E+0001", " 5.00000000000000E-0001", "20", "-5", "-31073", "15",
                                   "25", "Yes", "No"}));
  // Each editor left its final text; the form itself was not drawn again.
  std::map<int, std::string> form = kDefaultForm;
  form[3] = "Input file  : G.DAT";
  form[4] = "Output file : OUT";
  form[5] = "Data column :    7 Skip lines :    3";
  form[8] = "Number of grids I :  50      J :  60";
  form[9] = "x = -1.5000000E+0000 +  2.5000000E-0001*I";
  form[10] = "y =  2.0000000E+0000 +  4.0000000E+0000*J";
  form[13] = "Minimum         : -1.0000000E+0001";
  form[14] = "Increment       :  5.0000000E-0001";
  form[15] = "Number of Lines : 20";
  form[18] = "Origin (    -5 , -31073)";
  form[19] = "Grid size x :    15  y :    25";
  form[20] = "Symmetrical : Yes";
  form[21] = "Coordinate : No";
  ExpectScreen(*pty, form);
}

TEST_F(Form, PassingThroughARealFieldKeepsTheDigitsItShows) {
  std::vector<std::string> lines = kDefaultLines;
  lines[6] = " 1.23456789012000E-0001";  // X0, 12 digits
  lines[7] = " 1.23456789012000E-0001";  // Y0, not visited
  WriteSettingsFile(Lines(lines));
  auto pty = Start();
  // Field 7 is X0: leaving it stores the 8 digits of its width-16 text, 0.12345679,
  // held as the Real6 nearest to it; Y0 keeps the Real6 nearest to 0.123456789012.
  for (int field = 1; field <= 7; ++field) pty->Type(kTab);
  ASSERT_TRUE(WaitForField(*pty, 7));
  pty->Type(kEscape);
  const auto fields = Finish(*pty);
  EXPECT_EQ(fields.at("X0"), " 1.23456789999977E-0001");
  EXPECT_EQ(fields.at("Y0"), " 1.23456789012039E-0001");
}

}  // namespace
