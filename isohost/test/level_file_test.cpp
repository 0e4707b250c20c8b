/*
 * Exercises the level file reader from single lines up to whole files on disk. Lines go straight
 * to ParseSegmentLine; whole files are written byte for byte into a temporary folder and read back
 * with ReadLevelFile, whose callback collects the segments for comparison with the returned
 * LevelFileInfo. One test swaps the table behind FileCallsInUse() for wrappers that share two
 * global variables, so it resets those before the read and puts the system calls back right after
 * it.
 */
#include "isohost/level_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "syscalls/syscalls.h"
#include "testing/testing.h"

namespace {

// A file in a fresh folder of its own, removed with it.
class LevelFileTest : public testing::Test {
 protected:
  // Binary mode keeps CR, LF and byte 26 as given. The stream is a temporary, so it is flushed and
  // closed before the name is returned. The name is fixed: a second call in the same test replaces
  // the first file.
  std::string Write(const std::string& bytes) {
    const std::string name = folder_ / "Level01.DAT";
    std::ofstream(name, std::ios::binary) << bytes;
    return name;
  }

  TempDir folder_;
};

// %g keeps six significant digits: enough to show 39999.5 exactly, but doubles that differ only
// further down give the same text. Where the exact bits matter, compare bytes instead.
std::string Text(const std::vector<Segment>& segments) {
  std::string out;
  char line[128];
  for (const Segment& s : segments) {
    std::snprintf(line, sizeof line, "(%g %g %g %g)", s.x1, s.y1, s.x2, s.y2);
    out += line;
  }
  return out;
}

TEST(ParseSegmentLineTest, Lines) {
  // Exactly four finite numbers parted by blanks or tabs make a segment. Three or five numbers,
  // trailing letters, a decimal comma, and 1e999, which overflows a double, are all refused.
  const struct {
    const char* line;
    bool valid;
    Segment segment;
  } cases[] = {
      // As the contour run writes them: four fields of 16 and a blank each.
      {" 1.7500000E+0000  1.2500000E+0000  1.2500000E+0000  1.2500000E+0000 ", true, {1.75, 1.25, 1.25, 1.25}},
      {"-1.7500000E+0000  1.2500000E+0000 -1.2500000E+0000  1.2500000E-0001 ", true, {-1.75, 1.25, -1.25, 0.125}},
      {"1 2 3 4", true, {1, 2, 3, 4}},
      {"\t1\t2 3   4\t", true, {1, 2, 3, 4}},
      {"1 2 3", false, {}},
      {"1 2 3 4 5", false, {}},
      {"1 2 3 4x", false, {}},
      {"1 2 x 4", false, {}},
      {"1,5 2 3 4", false, {}},
      {"1 2 3 inf", false, {}},
      {"1 2 3 nan", false, {}},
      {"1 2 3 1e999", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Segment s{};
    // The parser takes a begin and an end pointer; for the empty case the two are equal.
    const std::string line = c.line;
    EXPECT_EQ(ParseSegmentLine(line.data(), line.data() + line.size(), s), c.valid);
    if (c.valid) {
      EXPECT_EQ(Text({s}), Text({c.segment}));
    }
  }
}

TEST_F(LevelFileTest, LineEndsAndTheEndOfFileByte) {
  // The first line is the level, kept as text without its outer blanks. Blank lines are not
  // counted as bad, so the last case yields 2, for "bad" and "1 2". Byte 26 cuts "5 6" off from
  // its other two numbers, which makes one bad line. The literal is split after \x1a because the 5
  // that follows would otherwise be taken as a further hex digit.
  const struct {
    const char* what;
    std::string bytes;
    const char* level;
    const char* segments;
    std::size_t badLines;
  } cases[] = {
      {"CR LF", " 1.0E+0000\r\n1 2 3 4\r\n5 6 7 8\r\n", "1.0E+0000", "(1 2 3 4)(5 6 7 8)", 0},
      {"LF alone", "2\n1 2 3 4\n5 6 7 8\n", "2", "(1 2 3 4)(5 6 7 8)", 0},
      {"CR alone", "3\r1 2 3 4\r5 6 7 8\r", "3", "(1 2 3 4)(5 6 7 8)", 0},
      {"no line end after the last line", "4\r\n1 2 3 4", "4", "(1 2 3 4)", 0},
      {"byte 26 ends the file", "5\r\n1 2 3 4\r\n\x1a" "5 6 7 8\r\n", "5", "(1 2 3 4)", 0},
      {"byte 26 inside a line", "6\r\n1 2 3 4\r\n5 6\x1a 7 8\r\n", "6", "(1 2 3 4)", 1},
      {"level only", " 1.0000000E+0000\r\n", "1.0000000E+0000", "", 0},
      {"empty file", "", "", "", 0},
      {"empty lines pass quietly, damaged ones are counted", "7\r\n\r\n1 2 3 4\r\nbad\r\n  \r\n1 2\r\n", "7",
       "(1 2 3 4)", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Segment> got;
    const LevelFileInfo info = ReadLevelFile(Write(c.bytes), [&](const Segment& s) { got.push_back(s); });
    EXPECT_TRUE(info.readable);
    EXPECT_EQ(info.levelText, c.level);
    EXPECT_EQ(Text(got), c.segments);
    EXPECT_EQ(info.segments, got.size());
    EXPECT_EQ(info.badLines, c.badLines);
  }
}

TEST_F(LevelFileTest, LinesAcrossTheReadBuffer) {
  // More than one read's worth, lines cut at every place by the reads.
  std::string bytes = "1\r\n";
  std::string expected;
  // Lines grow from 13 to 17 bytes with the digits of i, about 669,000 bytes in all, so the cuts
  // between reads fall at shifting places within a line.
  for (int i = 0; i < 40000; ++i) {
    bytes += " " + std::to_string(i) + ".5 1 2 3 \r\n";
    if (i < 3) expected += "(" + std::to_string(i) + ".5 1 2 3)";
  }
  std::vector<Segment> got;
  const LevelFileInfo info = ReadLevelFile(Write(bytes), [&](const Segment& s) { got.push_back(s); });
  ASSERT_EQ(got.size(), 40000u);
  EXPECT_EQ(info.badLines, 0u);
  EXPECT_EQ(Text({got[0], got[1], got[2]}), expected);
  EXPECT_EQ(Text({got[39999]}), "(39999.5 1 2 3)");
}

// The reads through the file seam: every call interrupted once before it is
// made, reads of at most 7 bytes, and a read that fails part way.
int seamCalls = 0;
int failAfterReads = -1;  // the read that fails with EIO, counted from 0; -1: none
// Even counts fail with EINTR and odd ones go through, so a caller that repeats an interrupted
// call at once uses two counts per call. All four wrappers share the counter.
bool InterruptedFirst() {
  if (seamCalls++ % 2 != 0) return false;
  errno = EINTR;
  return true;
}
ssize_t ShortRead(int fd, void* buffer, std::size_t count) {
  if (InterruptedFirst()) return -1;
  // On a call that goes through, seamCalls / 2 is the number of such calls so far, this one and
  // the opening and status calls included. With 20, the read that brings it to 21 fails.
  if (failAfterReads >= 0 && seamCalls / 2 > failAfterReads) {
    errno = EIO;
    return -1;
  }
  // The wrappers call SystemFileCalls(), not FileCallsInUse(), which would lead back to
  // themselves.
  return SystemFileCalls().read(fd, buffer, std::min<std::size_t>(count, 7));
}
int InterruptedOpen(const char* path, int flags, mode_t mode) {
  return InterruptedFirst() ? -1 : SystemFileCalls().open(path, flags, mode);
}
int InterruptedStat(const char* path, struct stat* status) {
  return InterruptedFirst() ? -1 : SystemFileCalls().stat(path, status);
}
int InterruptedFstat(int fd, struct stat* status) {
  return InterruptedFirst() ? -1 : SystemFileCalls().fstat(fd, status);
}

TEST_F(LevelFileTest, InterruptedShortAndFailingReadsThroughTheSeam) {
  std::string bytes = " 2.0000000E+0000\r\n";
  for (int i = 0; i < 300; ++i) bytes += std::to_string(i) + " 1 2 3\r\n";
  const std::string name = Write(bytes);
  // Read with the system's own calls before the wrappers go in, as the yardstick for both rounds.
  std::vector<Segment> plain;
  ASSERT_TRUE(ReadLevelFile(name, [&](const Segment& s) { plain.push_back(s); }).readable);
  for (const int failAfter : {-1, 20}) {
    SCOPED_TRACE(failAfter);
    FileCallsInUse().open = InterruptedOpen;
    FileCallsInUse().stat = InterruptedStat;
    FileCallsInUse().fstat = InterruptedFstat;
    FileCallsInUse().read = ShortRead;
    // The count must start even, or the first call would go through without an interruption.
    seamCalls = 0;
    failAfterReads = failAfter;
    std::vector<Segment> got;
    const LevelFileInfo info = ReadLevelFile(name, [&](const Segment& s) { got.push_back(s); });
    // Restored before the checks, since a failing ASSERT leaves the function and would hand the
    // wrappers on to later tests.
    FileCallsInUse() = SystemFileCalls();
    // The failing round ends its last read at count 42, just above this bound.
    EXPECT_GT(seamCalls, 2 * 20) << "read through the seam";
    EXPECT_EQ(info.levelText, "2.0000000E+0000");
    if (failAfter < 0) {
      EXPECT_TRUE(info.readable) << info.error;
      EXPECT_EQ(Text(got), Text(plain));
    } else {
      EXPECT_FALSE(info.readable);
      EXPECT_EQ(info.error, "read error");
      ASSERT_LT(got.size(), plain.size());
      // What arrived before the failure must be an exact beginning of the full list, with no wrong
      // segment from a line cut short.
      EXPECT_EQ(Text(got), Text(std::vector<Segment>(plain.begin(), plain.begin() + got.size())));
    }
  }
}

// The contour run's own lines take a fast path; it must give the very
// doubles the general parser gives, also where it hands a field over
// (exponents beyond 10^22 from the digits).
TEST_F(LevelFileTest, FixedLinesReadAsTheGeneralParserReadsThem) {
  // The fixed seed gives the same 20000 lines on every run.
  std::mt19937_64 random(3);
  std::string bytes = " 1.0000000E+0000\r\n";
  std::vector<std::string> lines;
  char field[32];
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    for (int f = 0; f < 4; ++f) {
      // From -38 to 38. Without the point, 1.2345678E+0030 is 12345678 times 10^23, so the range
      // reaches past 10^22 in both directions.
      const int exponent = static_cast<int>(random() % 77) - 38;
      const unsigned mantissa = 10000000 + static_cast<unsigned>(random() % 90000000);
      // The eight digits are split after the first, and %07u keeps the zeros: 10000005 becomes
      // 1.0000005. A field is 17 bytes with its blank, so a line is 68, the longest allowed.
      std::snprintf(field, sizeof field, "%c%u.%07uE%c%04d ", random() % 2 ? '-' : ' ', mantissa / 10000000,
                    mantissa % 10000000, exponent < 0 ? '-' : '+', std::abs(exponent));
      line += field;
    }
    lines.push_back(line);
    bytes += line + "\r\n";
  }
  std::vector<Segment> got;
  ReadLevelFile(Write(bytes), [&](const Segment& s) { got.push_back(s); });
  // Checked first because the loop pairs segments and lines by index; a single dropped line would
  // shift the rest.
  ASSERT_EQ(got.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Segment expected{};
    ASSERT_TRUE(ParseSegmentLine(lines[i].data(), lines[i].data() + lines[i].size(), expected));
    // Compares bytes, so a difference in the last bit of a double shows.
    ASSERT_EQ(std::memcmp(&got[i], &expected, sizeof expected), 0) << lines[i];
  }
}

// A level file's lines are at most 68 bytes before the line end; a longer
// one is damage, and reading stops there instead of collecting it (an
// endless line would fill the memory).
TEST_F(LevelFileTest, LongLinesAreDamage) {
  // 71 bytes in all, so substr(3) leaves the 68 that are still allowed and substr(2) the 69 that
  // are one too many.
  const std::string longest = " " + std::string(63, ' ') + "1 2 3 4";  // 68 bytes with blanks before
  ASSERT_EQ(longest.size(), kLongestLevelLine + 3);
  // Segments before the damaged line are still delivered, later ones are not: "9 9 9 9" never
  // arrives. Line numbers in the message start at 1 and count the level line.
  const struct {
    const char* what;
    std::string bytes;
    bool damaged;
    std::size_t segments;
    const char* error;
  } cases[] = {
      {"68 bytes", "1\r\n" + longest.substr(3) + "\r\n5 6 7 8\r\n", false, 2, ""},
      {"69 bytes", "1\r\n5 6 7 8\r\n" + longest.substr(2) + "\r\n9 9 9 9\r\n", true, 1,
       "line 3 is longer than a level file's lines (68 bytes and the line end): damaged, read up to it"},
      {"69 bytes and LF alone", "1\n" + longest.substr(2) + "\n", true, 0,
       "line 2 is longer than a level file's lines (68 bytes and the line end): damaged, read up to it"},
      {"a long first line", std::string(5000, '7') + "\r\n1 2 3 4\r\n", true, 0,
       "line 1 is longer than a level file's lines (68 bytes and the line end): damaged, read up to it"},
      {"no line end at all", std::string(3 << 20, ' '), true, 0,
       "line 1 is longer than a level file's lines (68 bytes and the line end): damaged, read up to it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Segment> got;
    const LevelFileInfo info = ReadLevelFile(Write(c.bytes), [&](const Segment& s) { got.push_back(s); });
    EXPECT_EQ(info.damaged, c.damaged);
    EXPECT_EQ(info.segments, c.segments);
    EXPECT_EQ(got.size(), c.segments);
    EXPECT_EQ(info.error, c.error);
  }
}

// Only regular files are read, through links too; a device or a FIFO is
// refused before anything could block or fill the memory.
TEST_F(LevelFileTest, OnlyRegularFilesAreRead) {
  // Nobody opens this for writing, so a plain blocking open for reading would hang the test.
  const std::string fifo = folder_ / "fifo.DAT";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string regular = Write("1\r\n1 2 3 4\r\n");
  const struct {
    const char* what;
    std::string target;
    const char* error;
  } cases[] = {
      {"/dev/zero", "/dev/zero", "a character device, not a level file"},
      {"a FIFO without a writer", fifo, "a FIFO, not a level file"},
      {"a folder", folder_.Path(), "a folder, not a level file"},
      {"a regular file", regular, ""},
  };
  for (const auto& c : cases) {
    for (const bool link : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (link ? " through a link" : ""));
      std::string name = c.target;
      if (link) {
        name = folder_ / "link.DAT";
        // symlink fails if the name exists, so the previous case's link has to go first. This
        // removes the link itself, not its target.
        std::remove(name.c_str());
        ASSERT_EQ(symlink(c.target.c_str(), name.c_str()), 0);
      }
      std::size_t calls = 0;
      const LevelFileInfo info = ReadLevelFile(name, [&](const Segment&) { ++calls; });
      const LevelFileInfo first = ReadLevelLine(name);
      EXPECT_EQ(info.error, c.error);
      EXPECT_EQ(first.error, c.error);
      // An empty expected error marks the one readable case, whose file holds a single segment.
      EXPECT_EQ(info.readable, *c.error == 0);
      EXPECT_EQ(calls, *c.error == 0 ? 1u : 0u);
      EXPECT_EQ(first.levelText, *c.error == 0 ? "1" : "");
    }
  }
}

TEST_F(LevelFileTest, MissingFile) {
  int calls = 0;
  const LevelFileInfo info = ReadLevelFile(folder_ / "none.DAT", [&](const Segment&) { ++calls; });
  EXPECT_FALSE(info.readable);
  // The system's own text for ENOENT, passed on as the error.
  EXPECT_EQ(info.error, "No such file or directory");
  EXPECT_EQ(calls, 0);
}

}  // namespace
