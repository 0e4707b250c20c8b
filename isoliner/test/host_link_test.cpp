/*
 * Checks how a HostSegment gets bound from two command-line numbers and a signature in shared
 * memory, and what RegisterResults then writes into it. The fixture creates a real segment and
 * keeps its own mapping, so whatever goes in through a second mapping can be read back through
 * memory_. The binding tests vary the arguments or the signature bytes. The registering tests fill
 * the segment with a pattern, set the signature and count, copy it all into an Image, poke in the
 * expected changes and compare every byte, so a stray write fails just like a missing one.
 */
#include "isoliner/host_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "real6/real6.h"
#include "testing/testing.h"

namespace {

// A segment made as the host makes it, mapped a second time as the test's
// own view of the host's memory.
class HostLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    // The number handed over depends on the process id, so test processes running side by side
    // tend to ask for different ones: process 6000 gives 78000 - 65536 = 12464. The result stays
    // an int until it is known not to be negative, because the cast to 16 bits would hide a
    // failure.
    const int number = hostView_.CreateFree(static_cast<std::uint16_t>(getpid() * 13));
    ASSERT_GE(number, 0);
    number_ = static_cast<std::uint16_t>(number);
    memory_ = hostView_.Data();
  }
  void TearDown() override { HostSegment::Remove(number_); }

  void WriteSignature() {
    // Written out byte by byte: two texts with their length bytes, one character.
    const char bytes[] = "\x08 Qurvex \x08ver. 5.31";
    // 1 + 8 + 1 + 8 + 1 = 19 bytes, which leaves out the zero that ends the C string; the byte
    // behind the signature keeps its value.
    std::memcpy(memory_ + 0x2ECE, bytes, 19);
  }

  std::uint16_t number_ = 0;
  HostSegment hostView_;
  std::uint8_t* memory_ = nullptr;
};

// ---------------------------------------------------------------------------
// CheckHost

bool Check(const std::vector<std::string>& args, HostSegment& host) {
  // The pointers borrow the texts in args, which outlive the call. The closing null is there as in
  // main's own array, but args.size() does not count it.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return CheckHost(static_cast<int>(args.size()), argv.data(), host);
}

TEST_F(HostLinkTest, CommandLine) {
  // With a valid signature in place, a refusal below can come only from the arguments.
  WriteSignature();
  const std::string n = std::to_string(number_);
  char hex[16];
  // A dollar sign marks a hexadecimal number, so segment 4660 is written "$1234".
  std::snprintf(hex, sizeof hex, "$%X", number_);
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool bound;
  } cases[] = {
      {"no arguments", {"isoliner"}, false},
      {"one argument", {"isoliner", "0"}, false},
      {"two numbers", {"isoliner", "0", n}, true},
      {"more are ignored", {"isoliner", "0", n, "junk", "more"}, true},
      {"segment in hexadecimal", {"isoliner", "0", hex}, true},
      {"only the low 16 bits count", {"isoliner", "0", std::to_string(number_ + 65536)}, true},
      {"first argument's value unused", {"isoliner", "-123", n}, true},
      {"first argument not a number", {"isoliner", "x", n}, false},
      {"first argument empty", {"isoliner", "", n}, false},
      {"segment not a number", {"isoliner", "0", n + "x"}, false},
      {"segment empty", {"isoliner", "0", ""}, false},
      {"segment has no object", {"isoliner", "0", std::to_string(FreeSegmentNumber())}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so that a mapping from the case before cannot pass for a
    // success. A refusal must leave it unmapped as well as return false.
    HostSegment host;
    EXPECT_EQ(Check(c.args, host), c.bound);
    EXPECT_EQ(host.IsMapped(), c.bound);
  }
}

TEST_F(HostLinkTest, BoundSegmentIsTheHostsMemory) {
  WriteSignature();
  HostSegment host;
  ASSERT_TRUE(Check({"isoliner", "0", std::to_string(number_)}, host));
  // Written through the new mapping and read through the fixture's: a private copy of the segment
  // would pass CheckHost but fail here.
  host.Data()[0x42E8] = 0x77;
  EXPECT_EQ(memory_[0x42E8], 0x77);
}

TEST_F(HostLinkTest, SignatureMustMatchByteForByte) {
  const struct {
    const char* what;
    // 0 is the first length byte, 1 to 8 its text, 9 the second length byte, 10 to 17 its text,
    // and 18 the single character.
    std::size_t offset;  // from 2ECEh
    std::uint8_t value;
  } cases[] = {
      {"first text, first character", 1, 'q'},
      {"first text, last character", 8, '_'},
      {"second text", 14, '4'},
      {"the single character", 18, '2'},
      {"first length one short", 0, 7},
      {"first length one long", 0, 9},
      {"first length zero", 0, 0},
      {"first length at its largest", 0, 255},
      {"second length one short", 9, 7},
      {"second length one long", 9, 9},
      {"second length at its largest", 9, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Also undoes the byte changed by the case before, so that exactly one byte is wrong each
    // time.
    WriteSignature();
    memory_[0x2ECE + c.offset] = c.value;
    HostSegment host;
    EXPECT_FALSE(Check({"isoliner", "0", std::to_string(number_)}, host));
    EXPECT_FALSE(host.IsMapped());
  }
  // The same bytes put back bind again: only the changed byte made the difference.
  WriteSignature();
  HostSegment host;
  EXPECT_TRUE(Check({"isoliner", "0", std::to_string(number_)}, host));
}

TEST_F(HostLinkTest, BytesAroundTheSignatureDoNotMatter) {
  // Has to come before the signature, which it would otherwise overwrite.
  std::memset(memory_, 0xEE, kSegmentSize);
  WriteSignature();
  HostSegment host;
  EXPECT_TRUE(Check({"isoliner", "0", std::to_string(number_)}, host));
}

TEST_F(HostLinkTest, EmptySegmentIsNotBound) {
  HostSegment host;
  // The arguments are right, but nobody has written a signature, so the number alone must not be
  // enough.
  EXPECT_FALSE(Check({"isoliner", "0", std::to_string(number_)}, host));
}

// ---------------------------------------------------------------------------
// RegisterResults

// The expected host memory: the pattern the test filled in, with the changes
// the host expects poked in, one value at a time.
class Image {
 public:
  // Copies the segment as it is at this moment. It must be built after the pattern, signature and
  // count are set and before RegisterResults runs, or the comparison would prove nothing.
  explicit Image(const std::uint8_t* memory) : bytes_(memory, memory + kSegmentSize) {}
  void Byte(std::size_t offset, std::uint8_t value) { bytes_.at(offset) = value; }
  // Low byte first, and anything above 16 bits is dropped: -1 becomes FF FF, and 90000 (15F90h)
  // becomes 90 5F.
  void Word(std::size_t offset, std::int32_t value) {
    Byte(offset, static_cast<std::uint8_t>(value & 0xFF));
    Byte(offset + 1, static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }
  void Double(std::size_t offset, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    // Shifting the bits out puts the lowest byte first: 1.0 is 3FF0000000000000h and gives six
    // zero bytes, then F0, 3F.
    for (int i = 0; i < 8; ++i) Byte(offset + i, static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  // Entry k of the file list, at 42E8h + 2 + 679 k.
  void Entry(int k, const std::string& name) {
    // k counts from 1, so entry 1 starts at 4591h and entry 20 at 77F6h.
    const std::size_t e = 0x42E8 + 2 + 679 * static_cast<std::size_t>(k);
    Byte(e, static_cast<std::uint8_t>(name.size()));
    // Bytes between the end of a short name and offset 80 are not set here, so they must still
    // hold the pattern. A name of 79 characters ends at offset 79, just before the first word.
    for (std::size_t i = 0; i < name.size(); ++i) Byte(e + 1 + i, static_cast<std::uint8_t>(name[i]));
    // Offsets missing from this table, such as 102 and 104, are expected to stay untouched.
    const struct {
      std::size_t offset;
      std::int32_t value;
    } words[] = {{80, 1},   {82, 3},   {84, 0},   {86, 0},  {88, 36}, {90, 0},
                 {92, 40},  {94, 0},   {96, 40},  {98, 0},  {100, 1}, {106, -1},
                 {108, -1}, {110, 1},  {112, 0},  {114, -1}, {116, -1}, {149, 0}};
    for (const auto& w : words) Word(e + w.offset, w.value);
    Byte(e + 148, 0);
  }
  // The eight bytes at offset 16 are skipped on purpose: they must keep what the host had there.
  void Axis(std::size_t offset, double minimum, double maximum) {
    Double(offset, minimum);
    Double(offset + 8, maximum);
    Byte(offset + 24, 1);
    Byte(offset + 25, 1);
  }
  void Frame(std::int32_t originX, std::int32_t originY, std::int32_t width, std::int32_t height) {
    Word(0x3370 + 1, 1);
    Word(0x3370 + 9, originX);
    Word(0x3370 + 11, originY);
    Word(0x3370 + 13, width);
    Word(0x3370 + 15, height);
  }

  // Every byte that differs, as "offset: got, expected", at most a few.
  std::string Differences(const std::uint8_t* memory) const {
    std::string out;
    int shown = 0;
    // Stops after 12 lines to keep a badly wrong segment readable. An empty result means that the
    // whole segment agrees.
    for (std::size_t i = 0; i < kSegmentSize && shown < 12; ++i) {
      if (memory[i] == bytes_[i]) continue;
      char line[64];
      std::snprintf(line, sizeof line, "%05zXh: %02X, expected %02X\n", i, memory[i], bytes_[i]);
      out += line;
      ++shown;
    }
    return out;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

void FillPattern(std::uint8_t* memory) {
  for (std::size_t i = 0; i < kSegmentSize; ++i) {
    // Within a block of 256 bytes each value occurs once, and the XOR makes neighbouring blocks
    // differ: offset 1 holds 30h, offset 257 holds 31h. A write that lands in the wrong place
    // therefore rarely goes unnoticed. The pattern also covers the signature, which has to be
    // written again afterwards.
    memory[i] = static_cast<std::uint8_t>((i * 37 + 11) ^ (i >> 8));
  }
}

void SetCount(std::uint8_t* memory, std::int32_t count) {
  memory[0x42E8] = static_cast<std::uint8_t>(count & 0xFF);
  memory[0x42E9] = static_cast<std::uint8_t>((count >> 8) & 0xFF);
}

std::string LevelName(const std::string& base, int r) {
  // At least two digits: level 1 of "Output" is "Output01.DAT", level 20 is "Output20.DAT".
  return base + (r < 10 ? "0" : "") + std::to_string(r) + ".DAT";
}

Settings NoCoordinates(std::int16_t levels) {
  Settings s;
  s.OutputFile = "Output";
  s.NumberOfLines = levels;
  // Without coordinates the axes and the frame must stay as they were, so a test can look at the
  // file list alone.
  s.Coordinate = false;
  return s;
}

class RegisterTest : public HostLinkTest {
 protected:
  void SetUp() override {
    // The base part comes first because it sets memory_; the signature follows the pattern because
    // CheckHost needs it intact. host_ then stays bound while the tests refill the memory.
    HostLinkTest::SetUp();
    FillPattern(memory_);
    WriteSignature();
    ASSERT_TRUE(Check({"isoliner", "0", std::to_string(number_)}, host_));
  }
  HostSegment host_;
};

TEST_F(RegisterTest, FileListEntries) {
  const struct {
    const char* what;
    std::int32_t count;     // found in the list
    std::int16_t levels;    // NumberOfLines
    int firstEntry;         // the entry level 1 goes to, 0 for none
    int enteredLevels;
    std::int32_t newCount;  // as found when nothing is entered
  } cases[] = {
      {"empty list, three levels", 0, 3, 1, 3, 3},
      {"one level after five entries", 5, 1, 6, 1, 6},
      {"list fills up: the rest skipped", 18, 5, 19, 2, 20},
      {"room for exactly the last one", 19, 1, 20, 1, 20},
      {"full list", 20, 3, 0, 0, 20},
      {"count above the capacity", 21, 3, 0, 0, 21},
      {"count far above", 1000, 3, 0, 0, 1000},
      {"largest count", 32767, 2, 0, 0, 32767},
      {"damaged list: count -1", -1, 3, 0, 0, -1},
      {"damaged list: count -32768", -32768, 3, 0, 0, -32768},
      {"no levels", 0, 0, 0, 0, 0},
      {"negative number of levels", 0, -5, 0, 0, 0},
      {"twenty levels", 0, 20, 1, 20, 20},
      {"more levels than the list holds", 0, 32767, 1, 20, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FillPattern(memory_);
    WriteSignature();
    SetCount(memory_, c.count);
    Image expected(memory_);
    // Levels are numbered from 1 wherever they land: with 18 entries found, entries 19 and 20 get
    // "Output01.DAT" and "Output02.DAT", the other three levels are dropped and the count becomes
    // 20.
    for (int i = 0; i < c.enteredLevels; ++i) expected.Entry(c.firstEntry + i, LevelName("Output", i + 1));
    expected.Word(0x42E8, c.newCount);

    RegisterResults(NoCoordinates(c.levels), host_);
    EXPECT_EQ(expected.Differences(memory_), "");
  }
}

TEST_F(RegisterTest, NamesAreCutTo79Characters) {
  const struct {
    const char* what;
    std::string base;
    std::string entered;
  } cases[] = {
      {"empty base", "", "01.DAT"},
      {"73 characters: name of 79 kept whole", std::string(73, 'a'), std::string(73, 'a') + "01.DAT"},
      {"74 characters: name of 80 cut", std::string(74, 'b'), std::string(74, 'b') + "01.DA"},
      {"80 characters: the suffix lost", std::string(80, 'c'), std::string(79, 'c')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FillPattern(memory_);
    WriteSignature();
    SetCount(memory_, 0);
    Image expected(memory_);
    // The suffix is added before the cut: 74 + 6 = 80 characters lose the final "T", while a base
    // of 80 leaves no room for any of the suffix.
    expected.Entry(1, c.entered);
    expected.Word(0x42E8, 1);
    Settings s = NoCoordinates(1);
    s.OutputFile = c.base;
    RegisterResults(s, host_);
    EXPECT_EQ(expected.Differences(memory_), "");
  }
}

Real6 R6(long double x) { return ToReal6(x); }

TEST_F(RegisterTest, AxesAndFrame) {
  // An axis runs from x0 + dx to x0 + gridsI * dx: 0.5 + 0.25 = 0.75 up to 0.5 + 50 * 0.25 = 13.
  // Symmetrical replaces the x minimum by the negated maximum and doubles the width. Width and
  // height are grid count times grid size.
  const struct {
    const char* what;
    long double x0, dx, y0, dy;
    std::int16_t gridsI, gridsJ;
    bool symmetrical;
    std::int16_t originX, originY, gridSizeX, gridSizeY;
    double xMin, xMax, yMin, yMax;
    std::int32_t width, height;
  } cases[] = {
      {"defaults", 0, 1, 0, 1, 100, 100, false, 200, 200, 20, 20, 1, 100, 1, 100, 2000, 2000},
      {"symmetrical: x from -maximum, frame twice as wide",
       0, 1, 0, 1, 100, 100, true, 200, 200, 20, 20, -100, 100, 1, 100, 4000, 2000},
      {"offsets and steps", 0.5, 0.25, -1, 0.5, 50, 10, false, -3, 7, 2, 3, 0.75, 13, -0.5, 4, 100, 30},
      {"negative steps run backwards", 0, -2, 10, -1, 5, 4, false, 0, 0, 1, 1, -2, -10, 9, 6, 5, 4},
      {"symmetrical mirrors the far end, not the near one",
       -10, 1, 0, 1, 4, 2, true, 0, 0, 5, 5, 6, -6, 1, 2, 40, 10},
      // 300 * 300 = 90000 = 15F90h, low word 5F90h; doubled 2BF20h, low word BF20h.
      {"frame products keep 16 bits", 0, 1, 0, 1, 300, 300, false, 1, 2, 300, 300,
       1, 300, 1, 300, 0x5F90, 0x5F90},
      {"doubled product keeps 16 bits", 0, 1, 0, 1, 300, 300, true, 1, 2, 300, 300,
       -300, 300, 1, 300, 0xBF20, 0x5F90},
      // (-32768)^2 * 2 = 2^31: nothing left in the low word, and no overflow.
      {"largest product", 0, 1, 0, 1, -32768, -32768, true, 0, 0, -32768, -32768,
       32768, -32768, 1, -32768, 0, 0},
      {"negative sizes", 0, 1, 0, 1, 3, 2, false, -1, -2, -4, 5, 1, 3, 1, 2, -12, 10},
      // 32767 * (1 + 2^-39) - 2^-39 is exact in the working precision and in
      // a double; taken in doubles the product would round first and the sum
      // come out 2^-38 larger.
      {"computed in the working precision, then rounded once",
       -std::ldexp(1.0L, -39), 1 + std::ldexp(1.0L, -39), 0, 1, 32767, 1, false, 0, 0, 1, 1,
       1, 32767 + std::ldexp(1.0, -24) - std::ldexp(1.0, -38), 1, 1, 32767, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FillPattern(memory_);
    WriteSignature();
    SetCount(memory_, 20);  // full: only the axes and the frame change
    Image expected(memory_);
    expected.Axis(0x8622, c.xMin, c.xMax);
    expected.Axis(0x8622 + 139, c.yMin, c.yMax);
    expected.Frame(c.originX, c.originY, c.width, c.height);

    Settings s = NoCoordinates(3);
    // Switches the axes and the frame back on, which NoCoordinates turned off.
    s.Coordinate = true;
    s.X0 = R6(c.x0);
    s.Dx = R6(c.dx);
    s.Y0 = R6(c.y0);
    s.Dy = R6(c.dy);
    s.GridsI = c.gridsI;
    s.GridsJ = c.gridsJ;
    s.Symmetrical = c.symmetrical;
    s.OriginX = c.originX;
    s.OriginY = c.originY;
    s.GridSizeX = c.gridSizeX;
    s.GridSizeY = c.gridSizeY;
    RegisterResults(s, host_);
    EXPECT_EQ(expected.Differences(memory_), "");
  }
}

TEST_F(RegisterTest, FilesAxesAndFrameTogether) {
  // SetUp has already laid down pattern and signature, so only the count is set: two entries found
  // put the new ones at 3 and 4, and 50 * 10 gives the frame's 500.
  SetCount(memory_, 2);
  Image expected(memory_);
  expected.Entry(3, "Level01.DAT");
  expected.Entry(4, "Level02.DAT");
  expected.Word(0x42E8, 4);
  expected.Frame(100, 100, 500, 500);

  Settings s;
  s.OutputFile = "Level";
  s.NumberOfLines = 2;
  s.GridsI = s.GridsJ = 50;
  s.Dx = s.Dy = R6(0.2L);
  s.OriginX = s.OriginY = 100;
  s.GridSizeX = s.GridSizeY = 10;
  // 0.2 as a Real6 is not 0.2: the axis gets that value's double.
  const long double step = FromReal6(s.Dx);
  // The product is taken in long double and rounded to a double once, in the cast. X0 and Y0 keep
  // their default of 0, so the axis starts at one step.
  expected.Axis(0x8622, static_cast<double>(step), static_cast<double>(50 * step));
  expected.Axis(0x8622 + 139, static_cast<double>(step), static_cast<double>(50 * step));
  RegisterResults(s, host_);
  EXPECT_EQ(expected.Differences(memory_), "");
}

}  // namespace
