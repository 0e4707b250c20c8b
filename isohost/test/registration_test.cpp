/*
 * These tests build a segment image in memory, decode it with ReadRegistration and check the
 * result as fields, as ReportText or as ReportJson. Image writes the count, file entries, axes and
 * frame at fixed offsets, so those offsets must agree with the ones the decoder reads. The second
 * argument of ReadRegistration is the count before the run, which separates old entries from those
 * the run added. Bytes a test does not write stay zero, and an image left at zero decodes as
 * nothing registered.
 */
#include "isohost/registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "real6/real6.h"

namespace {

// A segment image as isoliner leaves it, poked in byte by byte.
class Image {
 public:
  Image() : bytes_(kSegmentSize, 0) {}
  // Stores the low 16 bits, low byte first, so negative values come out in two's complement: -3 is
  // written as FD FF and must be read back as a signed word.
  void Word(std::size_t at, int value) {
    bytes_[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes_[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  }
  // Copies the double in the byte order of the machine running the test, without needing the
  // offset to be aligned.
  void Double(std::size_t at, double value) { std::memcpy(&bytes_[at], &value, 8); }
  // Entries count from 1 and are 679 bytes apart, so entry 1 starts at 0x42E8 + 681. The name is a
  // length byte followed by its characters with no terminator. It may have at most 79 characters,
  // as the words begin at +80 and would overwrite the rest.
  void Entry(int k, const std::string& name) {
    const std::size_t e = 0x42E8 + 2 + 679 * static_cast<std::size_t>(k);
    bytes_[e] = static_cast<std::uint8_t>(name.size());
    std::memcpy(&bytes_[e + 1], name.data(), name.size());
    // Eleven words fill +80 to +100 and six more fill +106 to +116. The words at +102 and +104 are
    // skipped and stay zero, which the JSON test expects to see.
    const int words[] = {1, 3, 0, 0, 36, 0, 40, 0, 40, 0, 1};
    for (int i = 0; i < 11; ++i) Word(e + 80 + 2 * i, words[i]);
    const int more[] = {-1, -1, 1, 0, -1, -1};
    for (int i = 0; i < 6; ++i) Word(e + 106 + 2 * i, more[i]);
  }
  // The minimum is at +0, the maximum at +8, and the two flag bytes at +24 and +25 are both set to
  // 1, which makes the axis count as set. Callers pass 0x8622 for X and 139 bytes further for Y.
  void Axis(std::size_t at, double minimum, double maximum) {
    Double(at, minimum);
    Double(at + 8, maximum);
    bytes_[at + 24] = bytes_[at + 25] = 1;
  }
  void Frame(int ox, int oy, int w, int h) {
    Word(0x3371, 1);
    Word(0x3379, ox);
    Word(0x337B, oy);
    Word(0x337D, w);
    Word(0x337F, h);
  }
  // Gives tests a single byte to change, such as one axis flag without the other.
  std::uint8_t& operator[](std::size_t at) { return bytes_[at]; }
  const std::uint8_t* Data() const { return bytes_.data(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

TEST(RegistrationTest, DecodesWhatIsolinerWrites) {
  Image image;
  image.Word(0x42E8, 3);
  image.Entry(1, "Old.DAT");
  image.Entry(2, "Output01.DAT");
  image.Entry(3, "Output02.DAT");
  image.Axis(0x8622, -100, 100);
  image.Axis(0x8622 + 139, 0.25, 12.5);
  image.Frame(200, -3, 4000, 2000);

  // With one entry there before the run, entry 1 is old and entries 2 and 3 are added, hence "2
  // registered by this run" below.
  const Registration r = ReadRegistration(image.Data(), 1);
  EXPECT_EQ(r.count, 3);
  ASSERT_EQ(r.files.size(), 3u);
  // The vector counts from 0 and the entries from 1, so files[1] is entry 2.
  EXPECT_EQ(r.files[1].entry, 2);
  EXPECT_EQ(r.files[1].name, "Output01.DAT");
  EXPECT_FALSE(r.files[0].added);
  EXPECT_TRUE(r.files[1].added);
  // Element i of words is the word at +80 + 2 * i, so words[13] is at +106.
  EXPECT_EQ(r.files[2].words[0], 1);   // +80
  EXPECT_EQ(r.files[2].words[4], 36);  // +88
  EXPECT_EQ(r.files[2].words[13], -1); // +106
  EXPECT_EQ(r.files[2].words[18], -1); // +116
  EXPECT_TRUE(r.xAxis.set);
  EXPECT_EQ(r.xAxis.minimum, -100);
  EXPECT_EQ(r.yAxis.maximum, 12.5);
  EXPECT_TRUE(r.frame.set);
  EXPECT_EQ(r.frame.originY, -3);
  EXPECT_EQ(r.frame.width, 4000);

  EXPECT_EQ(ReportText(r),
            "File list: 3 entries, 2 registered by this run\n"
            "   1  Old.DAT  (there before the run)\n"
            "   2  Output01.DAT\n"
            "   3  Output02.DAT\n"
            "X axis: -100 to 100\n"
            "Y axis: 0.25 to 12.5\n"
            "Frame: origin (200, -3), size 4000 x 2000\n");
}

// The axes hold stored reals: the report writes the text they were typed as,
// not the digits of the double that holds them (0.20000000000004547).
TEST(RegistrationTest, StoredRealsAsTheShortestTextThatReadsBack) {
  Image image;
  const double fifth = Real6ToDouble(ToReal6(0.2L));
  // Guards the premise: if the stored 0.2 converted back to exactly the double 0.2, the checks
  // below would pass without any shortening.
  ASSERT_NE(fifth, 0.2);
  image.Axis(0x8622, fifth, 50 * fifth);  // the end of 50 nodes 0.2 apart: 10.000000000002274
  image.Axis(0x8622 + 139, Real6ToDouble(ToReal6(-0.8L)), 0.1);  // 0.1 as a double is no stored value
  const Registration r = ReadRegistration(image.Data(), 0);
  const std::string text = ReportText(r);
  EXPECT_NE(text.find("X axis: 0.2 to 10\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Y axis: -0.8 to 0.1\n"), std::string::npos) << text;
  const std::string json = ReportJson(r, 7, {}, "");
  EXPECT_NE(json.find("\"xAxis\": {\"set\": true, \"minimum\": 0.2, \"maximum\": 10,"), std::string::npos)
      << json;

  // A damaged segment's axis: said as it is, and null in JSON.
  Image damaged;
  // JSON has no literal for NaN or infinity, so writing these values as numbers would make the
  // report unparsable.
  damaged.Axis(0x8622, std::nan(""), -HUGE_VAL);
  const Registration d = ReadRegistration(damaged.Data(), 0);
  EXPECT_NE(ReportText(d).find("X axis: NaN to -Inf\n"), std::string::npos) << ReportText(d);
  EXPECT_NE(ReportJson(d, 7, {}, "").find("\"minimum\": null, \"maximum\": null,"), std::string::npos);
}

TEST(RegistrationTest, NothingRegistered) {
  Image image;
  EXPECT_EQ(ReportText(ReadRegistration(image.Data(), 0)),
            "File list: empty, no level files registered\n"
            "X axis: not set\n"
            "Y axis: not set\n"
            "Frame: not set\n");
}

// The count word is signed and may disagree with the 20 slots. A count of 21 is still reported as
// 21 but lists 20 files, while a negative one lists none.
TEST(RegistrationTest, CountsOutsideTheList) {
  const struct {
    int count;
    std::size_t listed;
    const char* firstLine;
  } cases[] = {
      {20, 20, "File list: 20 entries, 20 registered by this run\n"},
      {21, 20, "File list: 21 entries (only 20 exist), 20 registered by this run\n"},
      {-1, 0, "File list: count -1, damaged: no entries\n"},
      {-32768, 0, "File list: count -32768, damaged: no entries\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Image image;
    image.Word(0x42E8, c.count);
    // Filling all 20 slots leaves the count alone to decide how many are listed.
    for (int k = 1; k <= 20; ++k) image.Entry(k, "F" + std::to_string(k));
    const Registration r = ReadRegistration(image.Data(), 0);
    EXPECT_EQ(r.files.size(), c.listed);
    const std::string report = ReportText(r);
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), c.firstLine);
  }
}

// Each flag byte must be exactly 1: the pair 2, 1 is refused although both are nonzero.
TEST(RegistrationTest, AxisNeedsBothFlags) {
  const struct {
    std::uint8_t byte24, byte25;
    bool set;
  } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}, {2, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.byte24} << ',' << int{c.byte25});
    Image image;
    image[0x8622 + 139 + 24] = c.byte24;
    image[0x8622 + 139 + 25] = c.byte25;
    EXPECT_EQ(ReadRegistration(image.Data(), 0).yAxis.set, c.set);
  }
}

TEST(RegistrationTest, DamagedNamesAreShownSafely) {
  Image image;
  image.Word(0x42E8, 1);
  image.Entry(1, std::string("A\x1b[2J\xe9\"\\", 8));
  const Registration r = ReadRegistration(image.Data(), 0);
  EXPECT_NE(ReportText(r).find("   1  A\\x1B[2J\\xE9\"\\\n"), std::string::npos);
  EXPECT_NE(ReportJson(r, 5, {}, "").find("\"name\": \"A\\u001B[2J\\u00E9\\\"\\\\\""), std::string::npos);
}

TEST(RegistrationTest, Json) {
  Image image;
  image.Word(0x42E8, 1);
  image.Entry(1, "Output01.DAT");
  image.Axis(0x8622, 1, 2);
  image.Double(0x8622 + 139, 0.1);  // Y not set: values shown, flagged unset
  image.Frame(200, 200, 40, 40);
  // An exit code of 137 goes with signal 9 by the shell convention of 128 plus the signal number.
  // Segment, exit status and plot name come from these arguments, not from the image.
  const std::string json = ReportJson(ReadRegistration(image.Data(), 0), 4660, {137, 9}, "c.svg");
  // The whole text is compared, so key order and spacing count. Keys under "words" are byte
  // offsets within the entry, not indexes.
  EXPECT_EQ(json,
            "{\n"
            "  \"segment\": 4660,\n"
            "  \"exitCode\": 137,\n"
            "  \"signal\": 9,\n"
            "  \"count\": 1,\n"
            "  \"initialCount\": 0,\n"
            "  \"files\": [\n"
            "    {\"entry\": 1, \"name\": \"Output01.DAT\", \"added\": true, \"words\": {\"80\": 1, "
            "\"82\": 3, \"84\": 0, \"86\": 0, \"88\": 36, \"90\": 0, \"92\": 40, \"94\": 0, \"96\": 40, "
            "\"98\": 0, \"100\": 1, \"102\": 0, \"104\": 0, \"106\": -1, \"108\": -1, \"110\": 1, "
            "\"112\": 0, \"114\": -1, \"116\": -1}, \"byte148\": 0, \"word149\": 0}\n"
            "  ],\n"
            "  \"xAxis\": {\"set\": true, \"minimum\": 1, \"maximum\": 2, \"byte24\": 1, \"byte25\": 1},\n"
            "  \"yAxis\": {\"set\": false, \"minimum\": 0.1, \"maximum\": 0, \"byte24\": 0, \"byte25\": 0},\n"
            "  \"frame\": {\"set\": true, \"word1\": 1, \"originX\": 200, \"originY\": 200, \"width\": 40, "
            "\"height\": 40},\n"
            "  \"plot\": \"c.svg\"\n"
            "}\n");
}

}  // namespace
