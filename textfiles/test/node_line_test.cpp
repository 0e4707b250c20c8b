// NodeLineReader::Read against TextReader::ReadColumn followed by SkipLine on a
// second reader over the same bytes: the value (its bits), the pending error
// and every read that follows, over grid files of the sample grid's form,
// the same with single bytes changed, lines across the buffer's end, short
// reads, files that end inside a line, and kept numbers next to the
// rounding boundaries.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "numtext/numtext.h"
#include "syscalls/syscalls.h"
#include "testing/real6_testing.h"
#include "textfiles/node_lines.h"
#include "textfiles/textfiles.h"

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;  // the reader's

// Every read returns at most this many bytes (0: as many as asked for).
std::size_t gReadLimit = 0;

ssize_t LimitedRead(int fd, void* buffer, std::size_t count) {
  return SystemFileCalls().read(fd, buffer, gReadLimit != 0 ? std::min(count, gReadLimit) : count);
}

// One step of a script that both readers follow.
struct Step {
  enum Kind { kNodeLine, kCollect, kReadText, kReadReal, kAtLineEnd, kSetError } kind;
  int column;  // for kNodeLine; the length for kReadText
};

std::string BitsOf(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

// What a reader gives at each step; with fast, node lines through
// NodeLineReader::Read, otherwise through ReadColumn and SkipLine. The pending
// error is looked at after each node line and collected where the script
// says (or left standing, to block what follows); the end records the rest
// of the line where the script left the reader.
std::vector<std::string> Trace(const std::string& path, const std::vector<Step>& script, bool fast) {
  CollectIoError();
  std::vector<std::string> trace;
  TextReader reader;
  reader.Open(path);
  for (const Step& step : script) {
    switch (step.kind) {
      case Step::kNodeLine: {
        double value;
        if (fast) {
          value = NodeLineReader(reader).Read(step.column);
        } else {
          value = reader.ReadColumn(step.column);
          reader.SkipLine();
        }
        trace.push_back("line " + BitsOf(value) + " pending " + std::to_string(PendingIoError()));
        break;
      }
      case Step::kCollect:
        trace.push_back("collected " + std::to_string(CollectIoError()));
        break;
      case Step::kReadText:
        trace.push_back("text '" + reader.ReadText(step.column) + "'");
        break;
      case Step::kReadReal:
        trace.push_back("real " + Text(reader.ReadReal()));
        break;
      case Step::kAtLineEnd:
        trace.push_back(std::string("at line end ") + (reader.AtLineEnd() ? "yes" : "no"));
        break;
      case Step::kSetError:
        SetIoError(kErrorDiskRead);
        break;
    }
  }
  trace.push_back("collected " + std::to_string(CollectIoError()) + ", rest '" + reader.ReadText(200) + "'");
  CollectIoError();
  return trace;
}

// A script of node lines in column (with a few other columns when
// otherColumns), the error collected after most of them; with otherReads,
// now and then a read of another kind or an error set before a line.
std::vector<Step> Script(int lines, int column, std::mt19937_64& random, bool otherColumns, bool otherReads) {
  std::vector<Step> script;
  for (int line = 0; line < lines; ++line) {
    if (otherReads && random() % 64 == 0) {
      const Step::Kind kinds[] = {Step::kReadText, Step::kReadReal, Step::kAtLineEnd, Step::kSetError};
      script.push_back({kinds[random() % std::size(kinds)], static_cast<int>(random() % 20)});
    }
    const int columns[] = {-1, 0, 1, 2, 4, 5};
    const bool other = otherColumns && random() % 16 == 0;
    script.push_back({Step::kNodeLine, other ? columns[random() % std::size(columns)] : column});
    if (random() % 8 != 0) script.push_back({Step::kCollect, 0});
  }
  return script;
}

class NodeLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CollectIoError();
    char pattern[] = "/tmp/node_line_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    FileCallsInUse().read = LimitedRead;
  }
  void TearDown() override {
    FileCallsInUse() = SystemFileCalls();
    gReadLimit = 0;
    CollectIoError();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string MakeFile(const std::string& content) {
    const std::string path = dir_ + "/grid" + std::to_string(files_++) + ".txt";
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    return path;
  }

  // Both readers over content; false (after one failure report, showing the
  // step and the bytes around where the fast reader stood) on a difference.
  bool SameTraces(const std::string& content, const std::vector<Step>& script, const std::string& what) {
    const std::string path = MakeFile(content);
    const std::vector<std::string> fast = Trace(path, script, true);
    const std::vector<std::string> slow = Trace(path, script, false);
    for (std::size_t k = 0; k < std::min(fast.size(), slow.size()); ++k) {
      if (fast[k] != slow[k]) {
        ADD_FAILURE() << what << ", entry " << k << ": NodeLineReader::Read gives '" << fast[k]
                      << "', ReadColumn and SkipLine '" << slow[k] << "'"
                      << (k > 0 ? ", after '" + fast[k - 1] + "'" : "");
        return false;
      }
    }
    EXPECT_EQ(fast.size(), slow.size()) << what;
    return fast.size() == slow.size();
  }

  std::string dir_;
  int files_ = 0;
};

// One number in the sample grid's form: the sign or a blank, 10 digits,
// the exponent of 2 digits.
std::string GridNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "% .9E", value);
  return text;
}

// A value of random sign and digits, mostly of the grid's magnitudes; now
// and then one whose power of ten lies beyond 10^22 with the 9 fraction
// digits (exponents below -13 or above 31), zero, or a power of ten itself.
double RandomValue(std::mt19937_64& random) {
  const double sign = random() % 2 == 0 ? 1 : -1;
  const double mantissa = 1 + static_cast<double>(random() % 9000000000ULL) / 1e9;
  switch (random() % 16) {
    case 0:
      return 0;
    case 1:
      return sign * std::pow(10.0, static_cast<int>(random() % 80) - 40);
    case 2:
      return sign * mantissa * std::pow(10.0, static_cast<int>(random() % 80) - 40);
    default:
      return sign * mantissa * std::pow(10.0, static_cast<int>(random() % 8) - 5);
  }
}

std::string GridLine(std::mt19937_64& random) {
  return GridNumber(RandomValue(random)) + " " + GridNumber(RandomValue(random)) + " " +
         GridNumber(RandomValue(random)) + "\r\n";
}

// Lines of the sample grid's form, of every sign and exponent, after a
// header of 0 to 63 bytes, so that lines stand across the end of the
// buffer at every offset over the files; read with the kept column 3, now
// and then another, reads of other kinds between lines, and short reads.
TEST_F(NodeLineTest, SameAsTheSlowReadOverGridFiles) {
  std::mt19937_64 random(7);
  for (int file = 0; file < 40; ++file) {
    std::string content(static_cast<std::size_t>(file % 64), ' ');
    if (!content.empty()) content += "\r\n";
    const std::size_t size = file < 4 ? 300000 : kBufferSize + 3000;
    while (content.size() < size) content += GridLine(random);
    const std::size_t limits[] = {0, 0, 0, 0, 1, 7, 100, 4000};
    gReadLimit = limits[file % std::size(limits)];
    // A header of blanks continues into the first line: one node line.
    const std::size_t lines = content.size() / 52 + 2;
    const std::vector<Step> script =
        Script(static_cast<int>(lines), 3, random, /*otherColumns=*/file % 3 != 0, /*otherReads=*/file % 2 == 0);
    if (!SameTraces(content, script, "file " + std::to_string(file))) return;
  }
}

// The bytes a single change puts in a line of the grid's form: each of
// them may end the line, continue it, join or split numbers, make one
// invalid, or leave all valid in a new shape. (The end-of-file mark comes
// once a file, late, or nothing after it would be read.)
constexpr char kChangedBytes[] = {'7', '0', ' ', '\t', '\r', '\n', '.', 'E', 'e', '+', '-', ',', 'x', '\0', '\x01'};

// Every line is of the learnt form or one changed byte away from it, at
// any place including its CR and LF, in any of the columns kept.
TEST_F(NodeLineTest, SameAsTheSlowReadOverLinesWithOneByteChanged) {
  std::mt19937_64 random(11);
  for (int file = 0; file < 24; ++file) {
    std::string content;
    int lines = 0;
    while (content.size() < 150000) {
      std::string line = GridLine(random);
      if (random() % 3 == 0) line[random() % line.size()] = kChangedBytes[random() % sizeof kChangedBytes];
      if (file % 2 == 1 && content.size() > 140000 && content.size() <= 140052) line[random() % line.size()] = '\x1a';
      content += line;
      ++lines;
    }
    gReadLimit = file % 4 == 3 ? 5000 : 0;
    const int column = 1 + file % 4;
    const std::vector<Step> script = Script(lines + 2, column, random, /*otherColumns=*/false, file % 2 == 0);
    if (!SameTraces(content, script, "file " + std::to_string(file))) return;
  }
}

// Files that end inside a line, or just after its CR, with the mark or the
// physical end, and lines of the learnt form before it.
TEST_F(NodeLineTest, SameAsTheSlowReadAtTheEndOfTheFile) {
  std::mt19937_64 random(13);
  for (int file = 0; file < 200; ++file) {
    std::string content;
    while (content.size() < 3000) content += GridLine(random);
    content.resize(content.size() - static_cast<std::size_t>(random() % 60));
    if (file % 3 == 0) content += '\x1a' + GridLine(random);
    const std::vector<Step> script = Script(70, 3, random, /*otherColumns=*/false, /*otherReads=*/false);
    if (!SameTraces(content, script, "file " + std::to_string(file) + " of " + std::to_string(content.size()) +
                                         " bytes")) {
      return;
    }
  }
}

// Runs of lines of a few shapes: '#' stands for a random digit, 's' for a
// number's sign that may flip (a blank or '-'), 'x' for an exponent's ('+'
// or '-'). Integer or fraction digits alone, explicit '+', small 'e', tabs,
// leading blanks, an empty line, exponents of 1 to 4 digits, kept numbers
// of more than 19 digits or with powers of ten beyond the exact ones, and
// an invalid token; the kept column changes now and then.
TEST_F(NodeLineTest, SameAsTheSlowReadOverLinesOfSeveralShapes) {
  const std::vector<std::string> shapes = {
      "s#.#########Ex## s#.#########Ex## s#.#########Ex##",
      "#.# #.##E+# ##.###E-###",
      "##### -#### +###.#",
      "#.###################E+1 #.#E-9 .#######",
      "###################### #.#################### #",
      "s.#### s#.E+# -.#ex##",
      "#\t#\ts#.#Ex##",
      "  s#.#Ex## s# s#####.#####",
      "#",
      "",
      "s#.#########Ex### s#.#########Ex### s#.#########Ex##",
      "#.#E+#### #.#E-#### #.#",
      "#,# #.# #",
      "s#.#####################################################Ex#",
  };
  std::mt19937_64 random(19);
  for (int file = 0; file < 6; ++file) {
    std::string content;
    std::vector<Step> script;
    int column = file - 1;
    for (int line = 0; content.size() < 200000; ++line) {
      const bool other = random() % 8 == 0;
      const std::string& shape = shapes[other ? random() % shapes.size() : line / 300 % shapes.size()];
      for (const char c : shape) {
        content += c == '#' ? static_cast<char>('0' + random() % 10)
                   : c == 's' ? " -"[random() % 2]
                   : c == 'x' ? "+-"[random() % 2]
                              : c;
      }
      content += "\r\n";
      if (line % 97 == 96) column = column % 5 + 1;
      script.push_back({Step::kNodeLine, column});
      script.push_back({Step::kCollect, 0});
    }
    gReadLimit = file == 5 ? 777 : 0;
    if (!SameTraces(content, script, "file " + std::to_string(file))) return;
  }
}

// Lines whose signs and exponents stay as they were for a while and then
// change one at a time, as in a smooth grid: each sign that may flip (the
// number's and the exponent's, of every number) and each exponent digit
// changes with a small chance a line, the other digits every line. Shapes
// of the sample grid's form, of 3-digit exponents (their first digit now
// and then not 0: a power beyond the exact ones) and of 16 digits (read in
// the working precision; without a point, or they would take more than the
// 16 bytes read), each kept in every column and none.
TEST_F(NodeLineTest, SameAsTheSlowReadOverRunsOfSignsAndExponents) {
  const std::string shapes[] = {
      "s#.#########Ex## s#.#########Ex## s#.#########Ex##",
      "s#.#####Ex### s##.###Ex###",
      "s################Ex## s#.#Ex#",
  };
  std::mt19937_64 random(23);
  for (const std::string& shape : shapes) {
    // What each place holds: 'e' an exponent's digit, 'f' the first of 3.
    std::string places = shape;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      if (shape[i] != 'x') continue;
      const std::size_t end = shape.find_first_not_of('#', i + 1);
      const std::size_t digits = (end == std::string::npos ? shape.size() : end) - (i + 1);
      places.replace(i + 1, digits, std::string(digits, 'e'));
      if (digits == 3) places[i + 1] = 'f';
    }
    for (int column = 0; column <= 4; ++column) {
      std::string held = shape;
      for (char& c : held) c = c == 's' ? ' ' : c == 'x' ? '-' : c == '#' ? '0' : c;
      std::string content;
      std::vector<Step> script;
      while (content.size() < 60000) {
        for (std::size_t i = 0; i < shape.size(); ++i) {
          const bool rare = random() % 24 == 0;
          const char digit = static_cast<char>('0' + random() % 10);
          switch (places[i]) {
            case 's': if (rare) held[i] = held[i] == ' ' ? '-' : ' '; break;
            case 'x': if (rare) held[i] = held[i] == '+' ? '-' : '+'; break;
            case 'e': if (rare) held[i] = digit; break;
            case 'f': if (rare) held[i] = random() % 2 == 0 ? '0' : digit; break;
            case '#': held[i] = digit; break;
          }
        }
        content += held + "\r\n";
        script.push_back({Step::kNodeLine, column});
        if (random() % 8 != 0) script.push_back({Step::kCollect, 0});
      }
      if (!SameTraces(content, script, "'" + shape + "' column " + std::to_string(column))) return;
    }
  }
}

// The value of a stored token as the exact path gives it.
double StoredToken(const std::string& token) {
  const RealParse parsed = ParseReal(token);
  return parsed.errorPos == 0 ? Real6ToDouble(ToReal6(parsed.value)) : -1.0;
}

// Kept numbers next to where ToReal6 rounds away (the midpoint of two
// neighbouring Real6 values), where a double does and where the working
// precision does (the midpoints of two doubles, of two long doubles),
// written with 12 to 19 significant digits and moved by one unit of the
// last, in runs of lines of one shape; and the sample
// grid's 10 digits next to the powers of ten where the exact conversion
// ends. Each kept value is also checked against ToReal6 of ParseReal.
TEST_F(NodeLineTest, SameAsTheSlowReadNextToRoundingBoundaries) {
  std::mt19937_64 random(17);
  std::string content;
  std::vector<std::string> kept;
  for (int line = 0; content.size() < 400000; ++line) {
    // Runs of 50 lines of each shape.
    if (line / 50 % 2 == 1) {
      // The grid's form, from 10^-14 to 10^-12 and 10^30 to 10^32.
      const int power = random() % 2 == 0 ? -14 + static_cast<int>(random() % 3) : 30 + static_cast<int>(random() % 3);
      const std::string grid = GridNumber(RandomValue(random)) + " " + GridNumber(0.5) + " " +
                               GridNumber((random() % 2 == 0 ? 1 : -1) * (1 + (random() % 1000) / 1e3) *
                                          std::pow(10.0, power));
      content += grid + "\r\n";
      kept.push_back(grid.substr(34));
      continue;
    }
    Real6 r = Real6OfBits(random());
    r.bytes[0] = static_cast<std::uint8_t>(90 + random() % 80);  // about 1e-12 .. 1e12
    const long double low = FromReal6(r);
    const int bitCounts[] = {40, 53, 64};
    const int bits = bitCounts[random() % 3];
    int exponent;
    std::frexp(low, &exponent);
    const long double tie = low + std::copysign(std::ldexp(1.0L, exponent - 1 - bits), low);
    // A run of one digit count: 19 and 16 (converted in the working
    // precision), 15 and 12 (in doubles but next to half at bit 40).
    const int digitCounts[] = {19, 16, 15, 12};
    const int digits = digitCounts[line / 100 % 4];
    char text[64];
    std::snprintf(text, sizeof text, "%.*LE", digits - 1, tie);
    std::string token = text;
    const std::size_t e = token.find('E');
    const int step = static_cast<int>(random() % 3) - 1;
    const char last = token[e - 1];
    if ((step < 0 && last != '0') || (step > 0 && last != '9')) token[e - 1] = static_cast<char>(last + step);
    if (token[0] != '-') token = " " + token;
    content += "1 2 " + token + "\r\n";
    kept.push_back(token);
  }
  const std::vector<Step> script = Script(static_cast<int>(kept.size()), 3, random, false, false);
  ASSERT_TRUE(SameTraces(content, script, "next to rounding boundaries"));
  // And the values themselves.
  const std::string path = MakeFile(content);
  TextReader reader;
  reader.Open(path);
  for (const std::string& token : kept) {
    const double value = NodeLineReader(reader).Read(3);
    ASSERT_EQ(BitsOf(value), BitsOf(StoredToken(token))) << "'" << token << "'";
    ASSERT_EQ(CollectIoError(), 0) << "'" << token << "'";
  }
}

// Lines that look like the learnt shape but are not, each after a few
// lines of the sample grid's form (read with column 3, which teaches the
// reader their shape) and before one more: what the line gives, and where
// it leaves the reader, seen in the node line read after it.
struct EdgeRow {
  const char* name;
  std::string line;  // with its line end, if any
  int column;
  long double value;
  int error;
  long double next;  // what the next node line gives
};

long double Stored(const char* token) { return FromReal6(ToReal6(ParseReal(token).value)); }

TEST_F(NodeLineTest, LinesAlmostOfTheLearntShape) {
  // Columns at 0, 17 and 34; each sign before a digit may flip.
  const std::string grid = " 5.000000000E-02 -2.497916927E-03  1.250000000E+00\r\n";
  const std::string after = " 1.000000000E+00  2.000000000E+00  3.000000000E+00\r\n";
  const long double v = 1.25L;
  const long double three = 3;
  const EdgeRow rows[] = {
      {"the learnt shape", grid, 3, v, 0, three},
      {"other digits", " 9.876543210E-05 -1.000000000E+00  9.999999999E+09\r\n", 3, Stored("9.999999999E+09"), 0,
       three},
      {"the kept number's sign flipped", " 5.000000000E-02 -2.497916927E-03 -1.250000000E+00\r\n", 3, -v, 0, three},
      {"every sign flipped", "-5.000000000E+02  2.497916927E+03 -1.250000000E-00\r\n", 3, -v, 0, three},
      {"a sign between numbers joins them", " 5.000000000E-02 -2.497916927E-03- 1.250000000E+00\r\n", 3, 0, 106, 0},
      {"a tab for a blank", " 5.000000000E-02\t-2.497916927E-03  1.250000000E+00\r\n", 3, v, 0, three},
      {"a blank before the CR continues the line", " 5.000000000E-02 -2.497916927E-03  1.250000000E+00 \r\n", 3, v,
       0, 0},
      {"a CR alone", " 5.000000000E-02 -2.497916927E-03  1.250000000E+00\r", 3, v, 0, three},
      {"an LF for the CR continues the line", " 5.000000000E-02 -2.497916927E-03  1.250000000E+00\n\n", 3, v, 0, 0},
      {"the mark for the LF", " 5.000000000E-02 -2.497916927E-03  1.250000000E+00\r\x1a", 3, v, 0, 0},
      {"the mark in the line", " 5.000000000E-02 -2.497916927E\x1a" "03  1.250000000E+00\r\n", 3, 0, 106, 0},
      // The error stops the SkipLine: the next node line is the rest of this one.
      {"a comma in the kept number", " 5.000000000E-02 -2.497916927E-03  1,250000000E+00\r\n", 3, 0, 106, 0},
      {"a comma before it", " 5,000000000E-02 -2.497916927E-03  1.250000000E+00\r\n", 3, 0, 106, 0},
      {"a comma after it", " 5.000000000E-02 -2.497916927E-03  1.250000000E+0,\r\n", 2, Stored("-2.497916927E-03"),
       106, 0},
      {"a point for a digit", " 5.000000000E-02 -2.497916927E-03  1.25000.000E+00\r\n", 3, 0, 106, 0},
      {"a letter for a digit", " 5.000000000E-02 -2.49791x927E-03  1.250000000E+00\r\n", 3, 0, 106, 0},
      {"a 4-digit exponent", " 5.000000000E-02 -2.497916927E-03  1.250000000E+000\r\n", 3, v, 0, three},
      {"more than 19 digits", " 5.000000000E-02 -2.497916927E-03  1.2500000000000000000001\r\n", 3, v, 0, three},
      {"a power of ten beyond the exact ones", " 5.000000000E-02 -2.497916927E-03  1.250000000E-14\r\n", 3,
       Stored("1.250000000E-14"), 0, three},
      {"fewer numbers than the column", " 5.000000000E-02 -2.497916927E-03\r\n", 3, 0, 0, three},
      {"an empty line", "\r\n", 3, 0, 0, three},
      {"column 0", grid, 0, 0, 0, three},
      {"column -1", grid, -1, 0, 0, three},
      {"a column beyond the line", grid, 4, 0, 0, three},
      {"a line of 64 characters or more", " 5.000000000E-02 -2.497916927E-03  1.250000000E+00  1.000000000E+00 7\r\n", 3,
       v, 0, three},
  };
  for (const EdgeRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::string content;
    for (int k = 0; k < 3; ++k) content += grid;
    content += row.line + after + std::string(80, ' ');
    TextReader reader;
    reader.Open(MakeFile(content));
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(NodeLineReader(reader).Read(3), static_cast<double>(v));
      EXPECT_EQ(CollectIoError(), 0);
    }
    EXPECT_EQ(NodeLineReader(reader).Read(row.column), static_cast<double>(row.value));
    EXPECT_EQ(CollectIoError(), row.error);
    EXPECT_EQ(NodeLineReader(reader).Read(3), static_cast<double>(row.next));
    EXPECT_EQ(CollectIoError(), 0);
    // And the same, bit for bit, as the slow read gives it.
    const std::vector<Step> script = {{Step::kNodeLine, 3},          {Step::kNodeLine, 3}, {Step::kNodeLine, 3},
                                      {Step::kNodeLine, row.column}, {Step::kCollect, 0},  {Step::kNodeLine, 3}};
    SameTraces(content, script, row.name);
  }
}

// Four lines of the sample grid's form and blanks: the second teaches the
// reader their shape (the first comes before the buffer is filled).
std::string FourGridLines() {
  std::string content;
  for (int k = 0; k < 4; ++k) content += " 5.000000000E-02 -2.497916927E-03  1.250000000E+00\r\n";
  return content + std::string(80, ' ');
}

// An error pending before the call: nothing is read, 0 is given, and the
// line is still there once the error is collected.
TEST_F(NodeLineTest, APendingErrorReadsNothing) {
  TextReader reader;
  reader.Open(MakeFile(FourGridLines()));
  EXPECT_EQ(NodeLineReader(reader).Read(3), 1.25);
  EXPECT_EQ(NodeLineReader(reader).Read(3), 1.25);
  SetIoError(kErrorDiskRead);
  EXPECT_EQ(NodeLineReader(reader).Read(3), 0.0);
  EXPECT_EQ(CollectIoError(), kErrorDiskRead);
  EXPECT_EQ(NodeLineReader(reader).Read(3), 1.25);
  EXPECT_EQ(NodeLineReader(reader).Read(3), 1.25);
  EXPECT_EQ(reader.ReadText(80), std::string(80, ' '));
}

// After Close the bytes still buffered are not read: the error of a read
// without a file.
TEST_F(NodeLineTest, NothingIsReadAfterClose) {
  TextReader reader;
  reader.Open(MakeFile(FourGridLines()));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(NodeLineReader(reader).Read(3), 1.25);
  reader.Close();
  EXPECT_EQ(NodeLineReader(reader).Read(3), 0.0);
  EXPECT_EQ(CollectIoError(), kErrorDiskRead);
}

}  // namespace
