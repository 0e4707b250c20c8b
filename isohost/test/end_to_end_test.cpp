// isoliner under isohost, as a user runs it on a terminal and as scripts run
// it without one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "testing/terminal.h"
#include "testing/testing.h"

namespace {

// Runs the real isohost with isoliner as its child in a temporary folder and checks what a run
// leaves behind: settings file, level files, JSON report, segment dump and exit code. Tests that
// type keys on the terminal first wait for the form, and files are read once the program has
// ended. The helpers build the expected segment image: FreshSegment gives the state at the start,
// PutEntry and PutWorkedAxesAndFrame add what a run registers, and FirstDifference compares it
// with the dump. As whole images are compared, a stray write anywhere in the segment fails the
// test too.
const char kSettingsName[] = "$ISOL$.CFG";

// The settings file isoliner writes with every field at its default.
const char kDefaultSettings[] =
    "Input.dat\r\nOutput\r\n1\r\n0\r\n100\r\n100\r\n"
    " 0.00000000000000E+0000\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0000\r\n"
    " 1.00000000000000E+0000\r\n 0.00000000000000E+0000\r\n 1.00000000000000E+0000\r\n"
    "10\r\n200\r\n200\r\n20\r\n20\r\nNo\r\nYes\r\n";

// The five-line grid of the worked example and settings for it; levels is
// NumberOfLines, the first level 1.
const char kWorkedGrid[] = "x y z\r\n1 1 0\r\n2 1 0\r\n1 2 4\r\n2 2 4\r\n";
std::string WorkedSettings(int levels, const std::string& input = "Input.dat") {
  return input + "\r\nOutput\r\n3\r\n1\r\n2\r\n2\r\n0\r\n0\r\n1\r\n1\r\n1\r\n1\r\n" + std::to_string(levels) +
         "\r\n200\r\n200\r\n20\r\n20\r\nNo\r\nYes\r\n";
}
// z rises from 0 at y = 1 to 4 at y = 2, so level 1 lies a quarter of the way, at y = 1.25. The
// order of the three segments matters, as the file is compared byte for byte.
const char kWorkedLevelFile[] =
    " 1.0000000E+0000\r\n"
    " 1.7500000E+0000  1.2500000E+0000  1.2500000E+0000  1.2500000E+0000 \r\n"
    " 2.0000000E+0000  1.2500000E+0000  1.7500000E+0000  1.2500000E+0000 \r\n"
    " 1.0000000E+0000  1.2500000E+0000  1.2500000E+0000  1.2500000E+0000 \r\n";

// Low byte first: Word(200) gives C8 00 and Word(-1) gives FF FF.
std::string Word(int value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
// Copies the bytes as they lie in memory, so the byte order is that of the machine running the
// test.
std::string Double(double value) {
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// The explicit 19 is the length of the signature, and the replaced range is just as long, so the
// image keeps its size.
std::string FreshSegment() {
  std::string bytes(kSegmentSize, '\0');
  bytes.replace(0x2ECE, 19, "\x08 Qurvex \x08ver. 5.31", 19);
  return bytes;
}

// Entry k of the file list as isoliner fills it, over what was there.
void PutEntry(std::string& segment, int k, const std::string& name) {
  // k counts from 1: entry 1 starts at 17128 + 2 + 679 = 17809 (4591h), entry 20 at 30710 (77F6h).
  // The word at 42E8h is the number of entries; callers set it themselves.
  const std::size_t e = 0x42E8 + 2 + 679 * static_cast<std::size_t>(k);
  // A length byte precedes the name. Bytes behind a shorter name keep their old content, which the
  // comparison of whole images relies on.
  segment[e] = static_cast<char>(name.size());
  segment.replace(e + 1, name.size(), name);
  // Eleven words fill exactly 22 bytes. Any other length would shift the rest of the image.
  segment.replace(e + 80, 22, Word(1) + Word(3) + Word(0) + Word(0) + Word(36) + Word(0) + Word(40) + Word(0) +
                                  Word(40) + Word(0) + Word(1));
  // Starts at 106, not 102: the four bytes in between are expected to stay as they were.
  segment.replace(e + 106, 12, Word(-1) + Word(-1) + Word(1) + Word(0) + Word(-1) + Word(-1));
  segment[e + 148] = 0;
  segment.replace(e + 149, 2, Word(0));
}

// Axes 1 to 2 and the frame 40 x 40 at (200, 200) of the worked example.
void PutWorkedAxesAndFrame(std::string& segment) {
  // The two axis records lie 139 bytes apart. Bytes 16 to 23 of each are left alone, between the
  // two limits and the two flag bytes.
  for (std::size_t axis : {std::size_t{0x8622}, std::size_t{0x8622 + 139}}) {
    segment.replace(axis, 16, Double(1) + Double(2));
    segment[axis + 24] = segment[axis + 25] = 1;
  }
  segment.replace(0x3370 + 1, 2, Word(1));
  segment.replace(0x3370 + 9, 8, Word(200) + Word(200) + Word(40) + Word(40));
}

// The first difference of two segment images, for failure messages.
std::string FirstDifference(const std::string& got, const std::string& expected) {
  // Checked first, so that the loop can index both strings by the size of one.
  if (got.size() != expected.size()) return "size " + std::to_string(got.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != expected[i]) {
      char text[64];
      // The mask undoes sign extension: a byte FF held in a signed char would otherwise print as
      // FFFFFFFF.
      std::snprintf(text, sizeof text, "at %05zXh: %02X, expected %02X", i, got[i] & 0xFF, expected[i] & 0xFF);
      return text;
    }
  }
  return "";
}

// With the temporary folder as working folder, relative names such as r.json and Input.dat resolve
// inside it.
PtyOptions In(const TempDir& folder) {
  PtyOptions options;
  options.workDir = folder.Path();
  return options;
}

bool ShowsForm(const PtyProgram& program) { return program.Screen().find("Execute : ") != std::string::npos; }

TEST(EndToEndTest, DefaultsShownAndSavedWhenReturnLeaves) {
  TempDir folder;
  PtyProgram isohost({BinPath("isohost"), "--json", "r.json"}, In(folder));
  ASSERT_TRUE(isohost.WaitForText("Execute : No")) << isohost.Screen();
  EXPECT_EQ(isohost.Text(1, 3, 23), "Input file  : Input.dat");
  EXPECT_EQ(isohost.Text(1, 15, 20), "Number of Lines : 10");
  isohost.Type("\r");
  EXPECT_EQ(isohost.Wait(), 0);
  // No settings file existed before the run, so the form started from the defaults, and leaving
  // with No still writes them.
  EXPECT_EQ(ReadAll(folder / kSettingsName), kDefaultSettings);
  EXPECT_FALSE(Exists(folder / "Output01.DAT"));
  EXPECT_NE(ReadAll(folder / "r.json").find("\"count\": 0,"), std::string::npos);
}

// isoliner started wrongly ends at once: nothing shown, the settings file
// neither read nor written. The settings file is a named pipe here: opening
// it either way would block and the run would never end.
TEST(EndToEndTest, NotBoundEndsSilently) {
  std::string wrongSignature = FreshSegment();
  // Changes only the last byte of the signature, so a comparison that stops early would not
  // notice.
  wrongSignature[0x2ECE + 18] = '2';
  const struct {
    const char* what;
    std::vector<std::string> isoliner;  // the child's arguments after the program
    bool wrongImage;
  } cases[] = {
      {"no arguments", {}, false},
      {"one argument", {"0"}, false},
      {"segment not a number", {"0", "seg"}, false},
      {"first argument not a number", {"x", "{segment}"}, false},
      {"a segment nobody made", {"0", "{missing}"}, false},
      {"wrong signature", {"0", "{segment}"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    ASSERT_EQ(mkfifo((folder / kSettingsName).c_str(), 0600), 0);
    std::vector<std::string> argv = {BinPath("isohost")};
    if (c.wrongImage) {
      WriteAll(folder / "wrong.bin", wrongSignature);
      argv.insert(argv.end(), {"--init", "wrong.bin"});
    }
    argv.insert(argv.end(), {"--", BinPath("isoliner")});
    for (std::string word : c.isoliner) {
      // Only {missing} is replaced here, by a number with no segment behind it; {segment} goes to
      // isohost as written.
      argv.push_back(word == "{missing}" ? std::to_string(FreeSegmentNumber()) : word);
    }
    PtyProgram isohost(argv, In(folder));
    EXPECT_EQ(isohost.Wait(), 0);
    EXPECT_FALSE(ShowsForm(isohost)) << isohost.Screen();
    EXPECT_EQ(isohost.Screen().find("Contour line"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(stat((folder / kSettingsName).c_str(), &status), 0);
    // Still a pipe: a settings file written elsewhere and renamed over it would show here as a
    // regular file.
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
  }
}

TEST(EndToEndTest, ExecuteRegistersTheLevelFiles) {
  TempDir folder;
  WriteAll(folder / "Input.dat", kWorkedGrid);
  WriteAll(folder / kSettingsName, WorkedSettings(1));
  PtyProgram isohost({BinPath("isohost"), "--dump", "seg.bin", "--svg", "plot.svg"}, In(folder));
  ASSERT_TRUE(isohost.WaitForText("Execute : No")) << isohost.Screen();
  isohost.Type("Y\r");
  EXPECT_EQ(isohost.Wait(), 0);
  EXPECT_EQ(ReadAll(folder / "Output01.DAT"), kWorkedLevelFile);

  // Starts from the state before the run, so bytes that isoliner has no reason to touch must be
  // unchanged.
  std::string expected = FreshSegment();
  PutEntry(expected, 1, "Output01.DAT");
  expected.replace(0x42E8, 2, Word(1));
  PutWorkedAxesAndFrame(expected);
  const std::string dump = ReadAll(folder / "seg.bin");
  EXPECT_EQ(FirstDifference(dump, expected), "");
  EXPECT_NE(isohost.Output().find("Plot written to plot.svg (1 level, 3 segments in 1 path)."),
            std::string::npos);
}

TEST(EndToEndTest, FullListSkipsTheLevelsThatFindNoRoom) {
  TempDir folder;
  WriteAll(folder / "Input.dat", kWorkedGrid);
  WriteAll(folder / kSettingsName, WorkedSettings(3));
  // A host list with 19 entries already: room for level 1 only.
  std::string image = FreshSegment();
  for (int k = 1; k <= 19; ++k) PutEntry(image, k, "Old" + std::to_string(k) + ".DAT");
  // The count must agree with the entries put in: 19 used leaves one place, as the list ends at
  // 20.
  image.replace(0x42E8, 2, Word(19));
  WriteAll(folder / "init.bin", image);
  PtyProgram isohost({BinPath("isohost"), "--init", "init.bin", "--dump", "seg.bin", "--no-svg"}, In(folder));
  ASSERT_TRUE(isohost.WaitForText("Execute : No")) << isohost.Screen();
  isohost.Type("Y\r");
  EXPECT_EQ(isohost.Wait(), 0);
  EXPECT_TRUE(Exists(folder / "Output03.DAT"));  // written, but not registered

  // Built on the initial image, so the 19 old entries must come through unchanged.
  std::string expected = image;
  PutEntry(expected, 20, "Output01.DAT");
  expected.replace(0x42E8, 2, Word(20));
  PutWorkedAxesAndFrame(expected);
  EXPECT_EQ(FirstDifference(ReadAll(folder / "seg.bin"), expected), "");
}

TEST(EndToEndTest, FileOpenErrorThenReturn) {
  TempDir folder;
  WriteAll(folder / kSettingsName, WorkedSettings(1, "Missing.dat"));
  PtyProgram isohost({BinPath("isohost"), "--json", "r.json"}, In(folder));
  ASSERT_TRUE(isohost.WaitForText("Execute : No")) << isohost.Screen();
  isohost.Type("Y\r");
  ASSERT_TRUE(isohost.WaitForText("File open error !")) << isohost.Screen();
  EXPECT_EQ(isohost.Text(1, 23, 17), "File open error !");
  // The message waits for a key; this second Return dismisses it and lets the run end.
  isohost.Type("\r");
  EXPECT_EQ(isohost.Wait(), 0);
  EXPECT_NE(ReadAll(folder / "r.json").find("\"count\": 0,"), std::string::npos);
}

TEST(EndToEndTest, StopKeyInTheForm) {
  TempDir folder;
  const std::uint16_t number = FreeSegmentNumber();
  PtyProgram isohost({BinPath("isohost"), "--segment", std::to_string(number)}, In(folder));
  ASSERT_TRUE(isohost.WaitForText("Execute : No")) << isohost.Screen();
  // Seen while the form is up, so that its absence after the end shows a removal and not a segment
  // that never existed.
  EXPECT_TRUE(SegmentExists(number));
  isohost.Type("\x03");
  // The stop key makes the run end with 255, whereas leaving the form with Return ends with 0.
  EXPECT_EQ(isohost.Wait(), 255);
  EXPECT_FALSE(SegmentExists(number));
  EXPECT_EQ(isohost.SettingsNow(), isohost.SettingsAtStart());
}

// `printf 'Y\r' | isohost --dump seg.bin`: no terminal anywhere.
TEST(EndToEndTest, PipedWithoutATerminal) {
  TempDir folder;
  WriteAll(folder / "Input.dat", kWorkedGrid);
  WriteAll(folder / kSettingsName, WorkedSettings(1));
  const PipedRun run = RunPiped({BinPath("isohost"), "--dump", "seg.bin"}, "Y\r", In(folder));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadAll(folder / "Output01.DAT"), kWorkedLevelFile);
  EXPECT_NE(run.output.find("isoliner ended with exit code 0.\n"
                            "File list: 1 entry, 1 registered by this run\n"
                            "   1  Output01.DAT\n"
                            "X axis: 1 to 2\n"
                            "Y axis: 1 to 2\n"
                            "Frame: origin (200, 200), size 40 x 40\n"),
            std::string::npos)
      << run.output;
  // No --svg was given, and in a run without a terminal no plot file is expected by default.
  EXPECT_FALSE(Exists(folder / "contours.svg"));
  std::string expected = FreshSegment();
  PutEntry(expected, 1, "Output01.DAT");
  expected.replace(0x42E8, 2, Word(1));
  PutWorkedAxesAndFrame(expected);
  EXPECT_EQ(FirstDifference(ReadAll(folder / "seg.bin"), expected), "");
}

}  // namespace
