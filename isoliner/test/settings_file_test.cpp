// The settings file "$ISOL$.CFG": loading, saving and every way a file can
// go wrong. Each test runs in a fresh temporary current directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "isoliner/settings.h"
#include "syscalls/syscalls.h"
#include "testing/real6_testing.h"
#include "testing/settings_lines.h"
#include "testing/testing.h"
#include "textfiles/textfiles.h"

namespace {

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remembered so that TearDown can return to it. The settings file name is relative, so
    // changing the directory is what keeps the tests away from a real settings file.
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    // Clears an error that is still pending from earlier, so that the PendingIoError checks see
    // only what this test causes.
    CollectIoError();
  }
  void TearDown() override {
    CollectIoError();
    // Leaves the temporary directory before dir_ is destroyed, which happens only after TearDown.
    std::filesystem::current_path(home_);
  }

  std::filesystem::path home_;
  TempDir dir_;
};

void WriteFile(const std::string& bytes) { WriteAll(kSettingsFileName, bytes); }

std::string ReadFile() { return ReadAll(kSettingsFileName); }

// Lines count from 1 to 19 in file order: 1 and 2 are the names, 3 to 6 integers, 7 to 12 reals,
// 13 to 17 integers, 18 and 19 the flags. The number is not checked. The shared default lines are
// copied, not changed.
std::vector<std::string> DefaultLinesWith(int lineNumber, const std::string& text) {
  std::vector<std::string> lines = kDefaultLines;
  lines[lineNumber - 1] = text;
  return lines;
}

// Every field, Execute included; reals compared as stored values.
void ExpectSameSettings(const Settings& got, const Settings& want) {
  EXPECT_EQ(got.InputFile, want.InputFile);
  EXPECT_EQ(got.OutputFile, want.OutputFile);
  EXPECT_EQ(got.DataColumn, want.DataColumn);
  EXPECT_EQ(got.SkipLines, want.SkipLines);
  EXPECT_EQ(got.GridsI, want.GridsI);
  EXPECT_EQ(got.GridsJ, want.GridsJ);
  const std::pair<Real6, Real6> reals[] = {{got.X0, want.X0},          {got.Y0, want.Y0},
                                           {got.Dx, want.Dx},          {got.Dy, want.Dy},
                                           {got.Minimum, want.Minimum}, {got.Increment, want.Increment}};
  // These are expectations, not assertions, so one run reports every field that differs, the reals
  // with their stored bytes.
  for (const auto& [g, w] : reals) EXPECT_TRUE(SameReal6(g, w)) << Hex(g) << "vs " << Hex(w);
  EXPECT_EQ(got.NumberOfLines, want.NumberOfLines);
  EXPECT_EQ(got.Symmetrical, want.Symmetrical);
  EXPECT_EQ(got.Coordinate, want.Coordinate);
  EXPECT_EQ(got.OriginX, want.OriginX);
  EXPECT_EQ(got.OriginY, want.OriginY);
  EXPECT_EQ(got.GridSizeX, want.GridSizeX);
  EXPECT_EQ(got.GridSizeY, want.GridSizeY);
  EXPECT_EQ(got.Execute, want.Execute);
}

// Every integer n, every real x, both flags as given; Execute set.
Settings Uniform(const std::string& name, std::int16_t n, Real6 x, bool symmetrical, bool coordinate) {
  Settings s;
  s.InputFile = s.OutputFile = name;
  s.DataColumn = s.SkipLines = s.GridsI = s.GridsJ = n;
  s.X0 = s.Y0 = s.Dx = s.Dy = s.Minimum = s.Increment = x;
  s.NumberOfLines = s.OriginX = s.OriginY = s.GridSizeX = s.GridSizeY = n;
  s.Symmetrical = symmetrical;
  s.Coordinate = coordinate;
  s.Execute = true;  // never read from the file: a load must keep it
  return s;
}

// Differs from the defaults in every field, so that a load must touch each.
Settings Scribbled() { return Uniform("old", -9, ToReal6(-7.25L), true, false); }

// What the fields hold where a file has ended early.
Settings Emptied() { return Uniform("", 0, kReal6Zero, false, false); }

Settings DefaultsKeepingExecute() {
  Settings s;
  // A load leaves Execute alone, and the tests start from Scribbled(), which sets it.
  s.Execute = true;
  return s;
}

TEST_F(SettingsFile, MissingFileGivesDefaults) {
  // Starting from values unlike the defaults shows that the load really resets the fields; a load
  // that did nothing would fail.
  Settings s = Scribbled();
  LoadSettings(s);
  ExpectSameSettings(s, DefaultsKeepingExecute());
  // A missing file is a normal case and must not leave an error behind for the next file operation
  // to trip over.
  EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(SettingsFile, SavesTheDefaultLinesExactly) {
  SaveSettings(Settings{});
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(ReadFile(), Lines(kDefaultLines));
}

TEST_F(SettingsFile, SaveReplacesALongerFile) {
  // Twice the normal length, so that a save which wrote over the start without shortening the file
  // would leave the second half behind.
  WriteFile(Lines(kDefaultLines) + Lines(kDefaultLines));
  SaveSettings(Settings{});
  EXPECT_EQ(ReadFile(), Lines(kDefaultLines));
}

TEST_F(SettingsFile, SavesEveryFieldInItsForm) {
  Settings s;
  s.InputFile = " grid 1.txt ";  // blanks kept
  s.OutputFile = "";
  s.DataColumn = -5;
  s.SkipLines = 32767;
  s.GridsI = -32768;
  s.GridsJ = 0;
  s.X0 = ToReal6(0.1L);
  s.Y0 = ToReal6(-0.5L);
  s.Dx = ToReal6(12345.678L);
  s.Dy = kReal6Max;
  s.Minimum = ToReal6(-1e-30L);
  s.Increment = ToReal6(2.0L);
  s.NumberOfLines = 3;
  s.OriginX = -1;
  s.OriginY = 1;
  s.GridSizeX = 100;
  s.GridSizeY = -100;
  s.Symmetrical = true;
  s.Coordinate = false;
  s.Execute = true;  // not kept in the file
  SaveSettings(s);
  // The file has its own order, with the flags last. A real that is not negative gets a blank
  // where the minus would stand, then 15 digits and an exponent of sign and four digits. Integers
  // and names are not padded, so the empty output name becomes an empty line.
  EXPECT_EQ(ReadFile(), Lines({" grid 1.txt ", "", "-5", "32767", "-32768", "0",
                               // Real6 values written with their stored digits
                               " 1.00000000000023E-0001", "-5.00000000000000E-0001", " 1.23456780000031E+0004",
                               " 1.70141183460314E+0038", "-9.99999999999882E-0031", " 2.00000000000000E+0000",
                               "3", "-1", "1", "100", "-100", "Yes", "No"}));
}

TEST_F(SettingsFile, SaveFailureStaysPending) {
  // A directory of that name cannot be created as a file.
  ASSERT_EQ(mkdir(kSettingsFileName, 0700), 0);
  SaveSettings(Settings{});
  // SaveSettings reports a failure only through the pending error. TearDown collects it, so it
  // does not reach the next test.
  EXPECT_NE(PendingIoError(), 0);
}

// file holds the exact bytes on disk, line ends included; want is the full result of loading them
// over Scribbled().
struct LoadCase {
  const char* what;
  std::string file;
  Settings want;
};

// Takes its settings by value, so the base is not changed. A plain function pointer accepts only
// lambdas without captures, which is why the cases spell out their values instead of using name81.
Settings With(Settings s, void (*change)(Settings&)) {
  change(s);
  return s;
}

// Three outcomes are covered. A file that ends early leaves the remaining fields empty, zero or
// No. A number that cannot be read throws away the whole file, including names already read, in
// favour of the defaults. Anything else is taken field by field, with wrapping, limiting or
// cutting where a value does not fit.
std::vector<LoadCase> LoadCases() {
  const std::string name81 = std::string(80, 'n') + "X";
  return {
      {"the default file", Lines(kDefaultLines), DefaultsKeepingExecute()},
      {"no line end after the last line", Lines(kDefaultLines).substr(0, Lines(kDefaultLines).size() - 2),
       DefaultsKeepingExecute()},
      {"empty file", "", Emptied()},
      {"two lines", Lines({"A.DAT", "B"}),
       With(Emptied(), [](Settings& s) { s.InputFile = "A.DAT", s.OutputFile = "B"; })},
      {"a real that is no number: all defaults, names too", Lines(DefaultLinesWith(7, "abc")),
       DefaultsKeepingExecute()},
      {"an integer that is no number", Lines(DefaultLinesWith(3, "1,5")), DefaultsKeepingExecute()},
      {"a real exponent out of range", Lines(DefaultLinesWith(8, "1E5000")), DefaultsKeepingExecute()},
      {"81 characters give the first 80", Lines(DefaultLinesWith(1, name81)),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.InputFile = std::string(80, 'n'); })},
      {"Yes is Yes", Lines(DefaultLinesWith(18, "Yes")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.Symmetrical = true; })},
      {"yes is No", Lines(DefaultLinesWith(18, "yes")), DefaultsKeepingExecute()},
      {"YES is No", Lines(DefaultLinesWith(18, "YES")), DefaultsKeepingExecute()},
      {"Yes and a blank is No", Lines(DefaultLinesWith(18, "Yes ")), DefaultsKeepingExecute()},
      {"Yesss is No", Lines(DefaultLinesWith(19, "Yesss")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.Coordinate = false; })},
      {"negative integer", Lines(DefaultLinesWith(3, "-5")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.DataColumn = -5; })},
      {"hexadecimal integer", Lines(DefaultLinesWith(4, "$FF")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.SkipLines = 255; })},
      // 70000 - 65536 = 4464; 65535 is -1 in 16 bits; -40000 + 65536 = 25536.
      {"more than 16 bits: low 16 bits", Lines(DefaultLinesWith(5, "70000")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.GridsI = 4464; })},
      {"65535 is -1", Lines(DefaultLinesWith(13, "65535")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.NumberOfLines = -1; })},
      {"-40000 wraps to positive", Lines(DefaultLinesWith(17, "-40000")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.GridSizeY = 25536; })},
      {"a real written as an integer", Lines(DefaultLinesWith(9, "3")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.Dx = ToReal6(3.0L); })},
      {"a real rounded to a Real6", Lines(DefaultLinesWith(11, "0.1")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.Minimum = ToReal6(0.1L); })},
      {"a real too large for a Real6 is limited", Lines(DefaultLinesWith(12, "-1E100")),
       With(DefaultsKeepingExecute(), [](Settings& s) {
         s.Increment = kReal6Max;
         // The top bit of the last byte is the sign, so this makes the largest value negative:
         // -1E100 is limited to it and does not count as an error.
         s.Increment.bytes[5] |= 0x80;
       })},
      {"blanks around a number", Lines(DefaultLinesWith(14, "  7  ")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.OriginX = 7; })},
      {"anything behind the number is skipped", Lines(DefaultLinesWith(15, "7 8 x")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.OriginY = 7; })},
      // The empty line 12 is passed: Increment takes line 13 and every later
      // field the line below its own, so the last flag finds the file's end.
      {"an empty line in place of a number", [] {
         std::vector<std::string> lines = DefaultLinesWith(12, "");
         lines[17] = "7";    // read by GridSizeY
         lines[18] = "Yes";  // read by Symmetrical
         return Lines(lines);
       }(),
       With(DefaultsKeepingExecute(), [](Settings& s) {
         s.Increment = ToReal6(10.0L);
         s.NumberOfLines = 200;
         s.OriginX = 200;
         s.OriginY = 20;
         s.GridSizeX = 20;
         s.GridSizeY = 7;
         s.Symmetrical = true;
         // The lines have run out by now, and a flag read at the end of the file counts as No,
         // although its default is Yes.
         s.Coordinate = false;
       })},
      {"empty names", Lines(DefaultLinesWith(1, "")),
       With(DefaultsKeepingExecute(), [](Settings& s) { s.InputFile = ""; })},
  };
}

TEST_F(SettingsFile, LoadsEachFileAsWritten) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.what);
    WriteFile(c.file);
    Settings s = Scribbled();
    LoadSettings(s);
    ExpectSameSettings(s, c.want);
    // Even a file given up because of a bad number must leave no error pending.
    EXPECT_EQ(PendingIoError(), 0);
  }
}

TEST_F(SettingsFile, UnreadableFileGivesDefaults) {
  // A pipe without a writer would make the open wait, an endless device
  // the reading; neither is a settings file.
  const struct {
    const char* what;
    // Each one puts its obstacle at the settings file's name and returns 0 on success, like the
    // system calls it wraps.
    int (*make)();
  } cases[] = {
      {"a folder", [] { return mkdir(kSettingsFileName, 0700); }},
      {"a named pipe", [] { return mkfifo(kSettingsFileName, 0600); }},
      {"a link to an endless device", [] { return symlink("/dev/zero", kSettingsFileName); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the obstacle of the case before. For a link this removes the link itself, not
    // the device, and finding nothing in the first round is no error.
    std::filesystem::remove_all(kSettingsFileName);
    ASSERT_EQ(c.make(), 0);
    Settings s = Scribbled();
    LoadSettings(s);
    ExpectSameSettings(s, DefaultsKeepingExecute());
    EXPECT_EQ(PendingIoError(), 0);
  }
}

// The name the save writes through is unique to it and created exclusively:
// a link or a pipe found at that very name (planted there the moment before
// the open) is passed over, never opened, and stays as it was.
std::string gPlanted;
// PlantingOpen gets only the arguments of open, so the test tells it through this variable what to
// plant and learns the name from gPlanted.
bool gPlantPipe = false;
// Stands in for open during a save. The first call that may create a file records its name and
// puts a pipe or link there, then goes on to the real open, which finds the name taken. Later
// calls pass straight through because gPlanted is no longer empty, so a second name can succeed.
int PlantingOpen(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) != 0 && gPlanted.empty()) {
    gPlanted = path;
    if (gPlantPipe) {
      mkfifo(path, 0600);
    } else {
      // The target is relative and lies in the same directory, so an open that followed the link
      // would overwrite the file "elsewhere".
      symlink("elsewhere", path);
    }
  }
  // Calls the system's own function directly; going through FileCallsInUse would lead back here
  // without end.
  return SystemFileCalls().open(path, flags, mode);
}

TEST_F(SettingsFile, SaveNeverOpensANamePlantedBeforeIt) {
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "a named pipe" : "a link");
    // The second round must not find the settings file or the planted link of the first, as the
    // final list of names is compared exactly.
    for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
    std::ofstream("elsewhere", std::ios::binary) << "kept";
    // A name left from the first round would keep PlantingOpen from planting anything in the
    // second.
    gPlanted.clear();
    gPlantPipe = pipe;
    FileCallsInUse().open = PlantingOpen;
    // A known mask makes the expected mode certain: 0666 without the bits of 027 is 0640. Both the
    // mask and the file calls are put back before the checks, because a failing ASSERT leaves the
    // test at once.
    const mode_t mask = umask(027);
    SaveSettings(Settings{});
    umask(mask);
    FileCallsInUse() = SystemFileCalls();
    EXPECT_EQ(PendingIoError(), 0);
    // True only if the name starts with this prefix. It also fails if no creating open took place,
    // since gPlanted would then be empty.
    EXPECT_EQ(gPlanted.rfind("$ISOL$.", 0), 0u) << gPlanted;
    EXPECT_EQ(ReadFile(), Lines(kDefaultLines));
    struct stat status;
    ASSERT_EQ(lstat(kSettingsFileName, &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "0666 less the umask";
    // lstat looks at the planted object itself; stat would follow the link and report on
    // "elsewhere".
    ASSERT_EQ(lstat(gPlanted.c_str(), &status), 0);
    EXPECT_TRUE(pipe ? S_ISFIFO(status.st_mode) : S_ISLNK(status.st_mode));
    std::ifstream elsewhere("elsewhere", std::ios::binary);
    // Shows that the save did not write through the link.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(elsewhere), {}), "kept");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"$ISOL$.CFG", "elsewhere", gPlanted})) << "no temporary file is left";
  }
}

std::string RandomText(std::mt19937& rng) {
  // Up to 80 characters, the most a load keeps, and only printable ones, so no line end can split
  // a name. Blanks at either end are possible and have to survive.
  std::string text(std::uniform_int_distribution<int>(0, 80)(rng), ' ');
  for (char& ch : text) ch = static_cast<char>(std::uniform_int_distribution<int>(32, 126)(rng));
  return text;
}

Real6 RandomReal6(std::mt19937& rng) {
  Real6 x;
  for (std::uint8_t& b : x.bytes) b = static_cast<std::uint8_t>(rng());
  // Zero is mixed in about once in eight, as random bytes would seldom produce it.
  if (rng() % 8 == 0) x = kReal6Zero;
  return x;
}

TEST_F(SettingsFile, SaveThenLoadGivesBackEveryField) {
  // The fixed seed repeats the same settings on every run with the same library, so a failing
  // round can be reproduced.
  std::mt19937 rng(20240607);
  // The cast keeps the low 16 bits, which covers the whole range including negative values.
  auto int16 = [&] { return static_cast<std::int16_t>(rng()); };
  for (int round = 0; round < 300; ++round) {
    Settings s;
    s.InputFile = RandomText(rng);
    s.OutputFile = RandomText(rng);
    s.DataColumn = int16(), s.SkipLines = int16(), s.GridsI = int16(), s.GridsJ = int16();
    s.X0 = RandomReal6(rng), s.Y0 = RandomReal6(rng), s.Dx = RandomReal6(rng);
    s.Dy = RandomReal6(rng), s.Minimum = RandomReal6(rng), s.Increment = RandomReal6(rng);
    s.NumberOfLines = int16(), s.OriginX = int16(), s.OriginY = int16();
    s.GridSizeX = int16(), s.GridSizeY = int16();
    s.Symmetrical = rng() % 2 == 0;
    s.Coordinate = rng() % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + ": " + s.InputFile);
    SaveSettings(s);
    Settings back = Scribbled();
    // Execute is not in the file, so it is copied over beforehand; otherwise the value from
    // Scribbled() would remain and could differ.
    back.Execute = s.Execute;
    LoadSettings(back);
    ExpectSameSettings(back, s);
    // Stops at the first bad round, so that one fault does not fill the output up to 300 times.
    if (HasFailure()) break;
  }
}

}  // namespace
