// TextReader, TextWriter and the pending error code, on real files and
// through the system-call seam.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "syscalls/syscalls.h"
#include "testing/real6_testing.h"
#include "textfiles/textfiles.h"

namespace {

// One scripted outcome of an intercepted call; when the script is empty the
// system's own call runs.
struct Outcome {
  enum Kind { kInterrupt, kFail, kShort } kind;
  int value;  // errno for kFail, the byte count for kShort
};

std::deque<Outcome> gReadScript;
std::deque<Outcome> gWriteScript;
std::deque<Outcome> gOpenScript;
std::deque<Outcome> gCloseScript;
int gWriteCalls = 0;
bool gTrickleReads = false;  // every read returns at most one byte

bool TakeFailure(std::deque<Outcome>& script) {
  if (script.empty() || script.front().kind == Outcome::kShort) return false;
  const Outcome outcome = script.front();
  script.pop_front();
  errno = outcome.kind == Outcome::kInterrupt ? EINTR : outcome.value;
  return true;
}

ssize_t ScriptedRead(int fd, void* buffer, std::size_t count) {
  if (TakeFailure(gReadScript)) return -1;
  return SystemFileCalls().read(fd, buffer, gTrickleReads && count > 0 ? 1 : count);
}

std::vector<std::size_t> gWriteSizes;  // of every write asked for

ssize_t ScriptedWrite(int fd, const void* buffer, std::size_t count) {
  ++gWriteCalls;
  gWriteSizes.push_back(count);
  if (TakeFailure(gWriteScript)) return -1;
  if (!gWriteScript.empty()) {  // a short write
    const std::size_t part = static_cast<std::size_t>(gWriteScript.front().value);
    gWriteScript.pop_front();
    return part == 0 ? 0 : SystemFileCalls().write(fd, buffer, std::min(part, count));
  }
  return SystemFileCalls().write(fd, buffer, count);
}

int ScriptedOpen(const char* path, int flags, mode_t mode) {
  if (TakeFailure(gOpenScript)) return -1;
  return SystemFileCalls().open(path, flags, mode);
}

int ScriptedClose(int fd) {
  const int result = SystemFileCalls().close(fd);
  if (TakeFailure(gCloseScript)) return -1;
  return result;
}

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CollectIoError();
    char pattern[] = "/tmp/numtext_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    FileCallsInUse() = SystemFileCalls();
    FileCallsInUse().open = ScriptedOpen;
    FileCallsInUse().read = ScriptedRead;
    FileCallsInUse().write = ScriptedWrite;
    FileCallsInUse().close = ScriptedClose;
  }
  void TearDown() override {
    FileCallsInUse() = SystemFileCalls();
    gReadScript.clear();
    gWriteScript.clear();
    gOpenScript.clear();
    gCloseScript.clear();
    gWriteCalls = 0;
    gWriteSizes.clear();
    gTrickleReads = false;
    CollectIoError();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  std::string MakeFile(const std::string& content, const std::string& name = "in.txt") const {
    const std::string path = PathOf(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    return path;
  }

  std::string Contents(const std::string& path) const {
    std::string content;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "<missing>";
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, count);
    std::fclose(file);
    return content;
  }

  std::string dir_;
};

TEST_F(TextFileTest, ReadRealTakesOneTokenPerCallAcrossLines) {
  TextReader reader;
  reader.Open(MakeFile("1.5\r\n2.5\r\n"));
  EXPECT_EQ(reader.ReadReal(), 1.5L);
  EXPECT_EQ(reader.ReadReal(), 2.5L);
  EXPECT_EQ(reader.ReadReal(), 0.0L);  // the end of the file is no error
  EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(TextFileTest, ReadRealSkipsEveryControlCharacterAndBlank) {
  TextReader reader;
  reader.Open(MakeFile(" \t1.5\x01\x1f 2.5\n\n\r\r 3"));
  EXPECT_EQ(reader.ReadReal(), 1.5L);
  EXPECT_EQ(reader.ReadReal(), 2.5L);
  EXPECT_EQ(reader.ReadReal(), 3.0L);
  EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(TextFileTest, ACommaMakesTheTokenInvalidAndBlocksLaterReads) {
  TextReader reader;
  reader.Open(MakeFile("1.5,2.5\r\n7\r\n"));
  EXPECT_EQ(reader.ReadReal(), 0.0L);
  EXPECT_EQ(PendingIoError(), kErrorInvalidNumber);
  EXPECT_EQ(reader.ReadReal(), 0.0L);  // blocked, reads nothing
  EXPECT_EQ(CollectIoError(), kErrorInvalidNumber);
  EXPECT_EQ(reader.ReadReal(), 7.0L);
}

TEST_F(TextFileTest, LongTokensKeepTheirFirstCharactersOnly) {
  // 1 followed by 70 zeros: the first 64 characters are 1E63; the rest is
  // dropped. A 33-character integer token keeps its first 32 zeros.
  TextReader reader;
  reader.Open(MakeFile("1" + std::string(70, '0') + " 5 " + std::string(32, '0') + "7 6"));
  EXPECT_EQ(reader.ReadReal(), 1E63L);
  EXPECT_EQ(reader.ReadReal(), 5.0L);
  EXPECT_EQ(reader.ReadInt(), 0);
  EXPECT_EQ(reader.ReadInt(), 6);
  EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(TextFileTest, ReadIntSetsTheErrorOnABadToken) {
  TextReader reader;
  reader.Open(MakeFile("$10 -7 12a"));
  EXPECT_EQ(reader.ReadInt(), 16);
  EXPECT_EQ(reader.ReadInt(), -7);
  EXPECT_EQ(reader.ReadInt(), 0);
  EXPECT_EQ(PendingIoError(), kErrorInvalidNumber);
}

TEST_F(TextFileTest, TheEndOfFileMarkEndsTheFile) {
  TextReader reader;
  reader.Open(MakeFile("1.5\x1a" "2.5\r\n"));
  EXPECT_EQ(reader.ReadReal(), 1.5L);
  EXPECT_TRUE(reader.AtLineEnd());
  EXPECT_EQ(reader.ReadReal(), 0.0L);
  EXPECT_EQ(reader.ReadText(10), "");
  EXPECT_EQ(PendingIoError(), 0);
}

// Reads lines with ReadText(n) and SkipLine until the end of the file and
// checks them, and that AtLineEnd was true after each ReadText.
struct LinesRow {
  const char* name;
  std::string content;
  int maxLength;
  std::vector<std::string> lines;
};

void ExpectLines(TextReader& reader, const LinesRow& row) {
  for (const std::string& expected : row.lines) {
    EXPECT_EQ(reader.ReadText(row.maxLength), expected);
    if (static_cast<int>(expected.size()) < row.maxLength) {
      EXPECT_TRUE(reader.AtLineEnd());
    }
    reader.SkipLine();
  }
  EXPECT_TRUE(reader.AtLineEnd());
  EXPECT_EQ(reader.ReadText(row.maxLength), "");
  EXPECT_EQ(PendingIoError(), 0);
}

const LinesRow kLineRows[] = {
    {"CR LF ends", "ab\r\ncd\r\n", 80, {"ab", "cd"}},
    {"CR alone ends", "ab\rcd\r", 80, {"ab", "cd"}},
    {"only one LF belongs to the CR", "ab\r\n\ncd", 80, {"ab", "\ncd"}},
    {"a lone LF is ordinary", "ab\ncd\r\nef", 80, {"ab\ncd", "ef"}},
    {"empty lines", "\r\n\r\nx", 80, {"", "", "x"}},
    {"no line end at the end", "abc", 80, {"abc"}},
    {"the mark ends the file", "ab\r\ncd\x1a" "ef\r\ngh", 80, {"ab", "cd"}},
    {"a long line gives its first n, SkipLine drops the rest", "abcdef\r\ngh", 3, {"abc", "gh"}},
    {"n of 0 gives nothing", "abc\r\nd", 0, {"", ""}},
};

TEST_F(TextFileTest, ReadTextSkipLineAndAtLineEnd) {
  for (const LinesRow& row : kLineRows) {
    SCOPED_TRACE(row.name);
    TextReader reader;
    reader.Open(MakeFile(row.content));
    ExpectLines(reader, row);
  }
}

TEST_F(TextFileTest, ReadTextSkipLineAndAtLineEndAcrossBufferRefills) {
  gTrickleReads = true;  // every byte comes from its own read
  for (const LinesRow& row : kLineRows) {
    SCOPED_TRACE(row.name);
    TextReader reader;
    reader.Open(MakeFile(row.content));
    ExpectLines(reader, row);
  }
}

// A byte range reads as a whole file of those bytes: its end is the file's
// end, also where it cuts a token, across refills and beyond one buffer.
TEST_F(TextFileTest, ReadRangeReadsTheRangeAsTheWholeFile) {
  std::string lines;
  std::vector<std::size_t> starts;
  for (int k = 0; k < 30000; ++k) {
    starts.push_back(lines.size());
    lines += std::to_string(k) + " " + std::to_string(k % 7) + "\r\n";
  }
  const std::string path = MakeFile(lines);
  for (bool trickle : {false, true}) {
    SCOPED_TRACE(trickle ? "a byte a read" : "whole reads");
    gTrickleReads = trickle;
    TextReader reader;
    reader.Open(path);
    // Lines 1000 .. 19999, then the first two characters of line 20000.
    reader.ReadRange(starts[1000], starts[20000] + 2);
    for (int k = 1000; k < 20000; ++k) {
      ASSERT_EQ(reader.ReadColumn(1), k);
      reader.SkipLine();
    }
    EXPECT_EQ(reader.ReadReal(), 20.0L);
    EXPECT_EQ(reader.ReadReal(), 0.0L);  // the range's end is no error
    EXPECT_EQ(PendingIoError(), 0);
  }
  TextReader reader;
  reader.Open(path);
  reader.ReadRange(10, 5);
  EXPECT_EQ(CollectIoError(), kErrorDiskRead);
}

TEST_F(TextFileTest, ReadTextLeavesTheRestOfALongLineUnread) {
  TextReader reader;
  reader.Open(MakeFile("abcdef\r\n"));
  EXPECT_EQ(reader.ReadText(4), "abcd");
  EXPECT_FALSE(reader.AtLineEnd());
  EXPECT_EQ(reader.ReadText(80), "ef");
  EXPECT_TRUE(reader.AtLineEnd());
}

TEST_F(TextFileTest, ABlankAtTheLineEndLetsReadRealContinueOnTheNextLine) {
  TextReader reader;
  reader.Open(MakeFile("1 2 \r\n3\r\n"));
  int count = 0;
  long double last = 0;
  while (!reader.AtLineEnd() && PendingIoError() == 0) {
    last = reader.ReadReal();
    ++count;
  }
  EXPECT_EQ(count, 3);
  EXPECT_EQ(last, 3.0L);
}

// ReadColumn(column) is the loop of ReadReal calls while AtLineEnd is
// false and no error is pending, keeping ToReal6 of the column-th number.
Real6 ReadColumnByLoop(TextReader& reader, int column) {
  Real6 value = kReal6Zero;
  int count = 0;
  while (!reader.AtLineEnd() && PendingIoError() == 0) {
    const long double number = reader.ReadReal();
    if (++count == column) value = ToReal6(number);
  }
  return value;
}

struct LineValueRow {
  const char* name;
  std::string content;
  int column;
  long double value;
  int error;
  std::string rest;  // ReadText after the line's SkipLine (and the error collected)
};

TEST_F(TextFileTest, ReadColumnTakesTheColumnOfTheLine) {
  const LineValueRow rows[] = {
      {"third", "0.2 0.4 1.5\r\nnext", 3, 1.5L, 0, "next"},
      {"first", "0.2 0.4 1.5\r\nnext", 1, FromReal6(ToReal6(0.2L)), 0, "next"},
      {"beyond the numbers", "0.2 0.4 1.5\r\nnext", 4, 0, 0, "next"},
      {"column 0", "0.2 0.4 1.5\r\nnext", 0, 0, 0, "next"},
      {"tabs and control characters separate", "1\t2\x01" "3\r\nnext", 3, 3, 0, "next"},
      {"a lone LF separates", "1\n2\r\nnext", 2, 2, 0, "next"},
      {"an empty line", "\r\nnext", 1, 0, 0, "next"},
      {"a CR alone ends the line", "7\rnext", 1, 7, 0, "next"},
      {"a blank before the CR continues the line", "1 2 \r\n3\r\nnext", 3, 3, 0, "next"},
      {"leading blanks", "   4 5\r\nnext", 2, 5, 0, "next"},
      {"no line end at the end of the file", "1 2", 2, 2, 0, ""},
      {"the mark ends the file", "1 2\x1a" "3\r\nnext", 3, 0, 0, ""},
      // Past its 64th character the token would be invalid.
      {"the first 64 characters of a long token", "0.5" + std::string(61, '0') + "1,5 9\r\nnext", 1, 0.5L, 0,
       "next"},
      // The token is used up; the error stops the line's SkipLine too.
      {"an unconvertible number at the column", "1,5 7\r\nnext", 1, 0, kErrorInvalidNumber, " 7"},
      {"an unconvertible number before the column", "6 1,5 7\r\nnext", 3, 0, kErrorInvalidNumber, " 7"},
      {"an unconvertible number after the column", "6 1,5 7\r\nnext", 1, 6, kErrorInvalidNumber, " 7"},
      {"overflow of the working precision", "1E4933 2\r\nnext", 2, 0, kErrorInvalidNumber, " 2"},
  };
  // Three ways to the same result: a short file, whose line is handled
  // character by character; a file long enough for the line to be taken in
  // one go (64 bytes from its start in the buffer); one byte a read, so that
  // the line is never whole in the buffer.
  enum Mode { kShortFile, kLongFile, kTrickle };
  for (const Mode mode : {kShortFile, kLongFile, kTrickle}) {
    gTrickleReads = mode == kTrickle;
    for (const LineValueRow& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (mode == kLongFile ? ", long file" : mode == kTrickle ? ", trickle" : ""));
      std::string content = row.content;
      const bool endsInNext = content.size() >= 4 && content.substr(content.size() - 4) == "next";
      if (mode == kLongFile && !endsInNext) continue;
      if (mode == kLongFile) content += "\r\n" + std::string(70, 'x');
      TextReader reader;
      reader.Open(MakeFile(content));
      EXPECT_EQ(Hex(Real6FromDouble(reader.ReadColumn(row.column))), Hex(ToReal6(row.value)));
      reader.SkipLine();
      EXPECT_EQ(CollectIoError(), row.error);
      EXPECT_EQ(reader.ReadText(80), row.rest);
    }
  }
}

// Random files of random lines, over several buffer refills: every line's
// value and error, and so where each line left the reader, are those of the
// loop of ReadReal calls.
TEST_F(TextFileTest, ReadColumnMatchesTheLoopOfReadRealOverRandomFiles) {
  std::mt19937_64 random(97);
  const std::vector<std::string> tokens = {"5.000000000E-02", "-8.414709848E-01", "12", "-.5", ".", "1e-2",
                                           "1.18973149535723176502E4932", "99999999999999999999.5",
                                           "0.5" + std::string(61, '0') + "1,5"};
  // Rare, so that the lines after them still show where the reader stands.
  const std::vector<std::string> unconvertible = {"1,5", "-", "1E5000", "1E4933", "$10", "0.1E"};
  const std::string separators[] = {" ", " ", " ", "  ", "\t", "\x01", "\n"};
  const std::string lineEnds[] = {"\r\n", "\r\n", "\r\n", "\r", "\r\n\n", " \r\n"};
  for (int file = 0; file < 6; ++file) {
    std::string content;
    int lines = 0;
    while (content.size() < 300000) {
      if (random() % 3 == 0) content += separators[random() % std::size(separators)];
      for (int k = static_cast<int>(random() % 6); k > 0; --k) {
        content += random() % 40 == 0 ? unconvertible[random() % unconvertible.size()]
                                      : tokens[random() % tokens.size()];
        if (k > 1) content += separators[random() % std::size(separators)];
      }
      content += lineEnds[random() % std::size(lineEnds)];
      ++lines;
    }
    if (file % 2 == 1) content[random() % content.size()] = '\x1a';  // the end, somewhere
    const std::string path = MakeFile(content);
    const int column = 1 + file % 4;
    std::vector<std::string> byLoop;
    std::vector<std::string> byLine;
    for (std::vector<std::string>* results : {&byLoop, &byLine}) {
      TextReader reader;
      reader.Open(path);
      for (int line = 0; line < lines + 2; ++line) {
        const Real6 value =
            results == &byLoop ? ReadColumnByLoop(reader, column) : Real6FromDouble(reader.ReadColumn(column));
        reader.SkipLine();
        const int error = CollectIoError();
        results->push_back(Hex(value) + " error " + std::to_string(error));
      }
    }
    for (std::size_t line = 0; line < byLoop.size(); ++line) {
      ASSERT_EQ(byLine[line], byLoop[line]) << "file " << file << ", line " << line + 1;
    }
  }
}

// Lines of a few fixed shapes, their digits at random, as a grid file holds
// them: a line of a shape seen before has only its kept number read, from
// the places of its parts. Shapes with exponents of one to four digits (four
// can be out of range), 20 digits (beyond 64 bits), powers of ten beyond
// 10^22, fewer numbers than the column, and shapes that differ only in a
// sign or the letter of the exponent; the column changes now and then.
TEST_F(TextFileTest, ReadColumnMatchesTheLoopOfReadRealOverLinesOfOneShape) {
  const std::vector<std::string> shapes = {
      " #.#########E-## -#.#########E+## ##.#########e-##", " #.#########E-## -#.#########E-## ##.#########e-##",
      " #.#########E-## +#.#########E+## ##.#########E-##", "#.# #.##E+# ##.###E-###", "##### -#### +###.#",
      "##### +#### -###.#", "#.###################E+1 #.#E-9 .#######", "1.5E+3## #.#E-#", "#", "#.#E+## #.#",
      "#.#E+#### #.#E-####"};
  std::mt19937_64 random(101);
  for (int firstColumn = 0; firstColumn <= 4; ++firstColumn) {
    int column = firstColumn;
    std::string content;
    int lines = 0;
    while (content.size() < 200000) {
      const std::string& shape = shapes[(random() % 4 == 0) ? random() % shapes.size() : lines / 300 % shapes.size()];
      for (const char c : shape) content += c == '#' ? static_cast<char>('0' + random() % 10) : c;
      content += "\r\n";
      ++lines;
    }
    const std::string path = MakeFile(content);
    std::vector<std::string> byLoop;
    std::vector<std::string> byLine;
    for (std::vector<std::string>* results : {&byLoop, &byLine}) {
      TextReader reader;
      reader.Open(path);
      column = firstColumn;
      for (int line = 0; line < lines + 1; ++line) {
        if (line % 97 == 96) column = (column + 1) % 5;
        const Real6 value =
            results == &byLoop ? ReadColumnByLoop(reader, column) : Real6FromDouble(reader.ReadColumn(column));
        reader.SkipLine();
        results->push_back(Hex(value) + " error " + std::to_string(CollectIoError()));
      }
    }
    for (std::size_t line = 0; line < byLoop.size(); ++line) {
      ASSERT_EQ(byLine[line], byLoop[line]) << "first column " << firstColumn << ", line " << line + 1;
    }
  }
}

TEST_F(TextFileTest, APendingErrorBlocksEveryReadAndWrite) {
  const std::string in = MakeFile("3\r\nline\r\n");
  const std::string out = PathOf("out.txt");
  TextReader reader;
  reader.Open(in);
  TextWriter writer;
  writer.Create(out);
  writer.Write("a");
  SetIoError(kErrorInvalidNumber);
  SetIoError(kErrorDiskRead);  // the first code stays
  EXPECT_EQ(reader.ReadReal(), 0.0L);
  EXPECT_EQ(reader.ReadInt(), 0);
  EXPECT_EQ(reader.ReadText(80), "");
  reader.SkipLine();
  writer.Write("b");
  writer.WriteReal(1.0L, 16);
  writer.WriteInt(5, 3);
  writer.WriteLineEnd();
  EXPECT_EQ(CollectIoError(), kErrorInvalidNumber);
  EXPECT_EQ(PendingIoError(), 0);
  // Nothing was consumed or written while the error was pending.
  EXPECT_EQ(reader.ReadReal(), 3.0L);
  writer.Write("c");
  writer.Close();
  EXPECT_EQ(Contents(out), "ac");
}

TEST_F(TextFileTest, WritesTheTextsOfTheFormatsAndCrLf) {
  const std::string out = PathOf("out.txt");
  TextWriter writer;
  writer.Create(out);
  writer.WriteReal(1.0L, 16);
  writer.Write(" ");
  writer.WriteReal(-0.5L, 8);
  writer.WriteInt(-12, 4);
  writer.WriteReal(2.0L, 40);
  writer.WriteLineEnd();
  writer.Close();
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(Contents(out), " 1.0000000E+0000 -5.0E-0001 -12" + std::string(14, ' ') +
                               " 2.00000000000000000E+0000\r\n");
}

TEST_F(TextFileTest, CreateReplacesAnExistingFile) {
  const std::string path = MakeFile("old contents that are longer", "out.txt");
  TextWriter writer;
  writer.Create(path);
  writer.Write("new");
  writer.Close();
  EXPECT_EQ(Contents(path), "new");
}

TEST_F(TextFileTest, TheWriterFlushesOnlyWhenFullAndAtClose) {
  const std::string out = PathOf("out.txt");
  std::string expected;
  TextWriter writer;
  writer.Create(out);
  for (int i = 0; i < 10000; ++i) {
    writer.Write("0123456789");
    expected += "0123456789";
  }
  // 100000 bytes through a 32 KiB buffer: three full buffers so far.
  EXPECT_EQ(gWriteCalls, 3);
  writer.Close();
  EXPECT_EQ(gWriteCalls, 4);
  EXPECT_EQ(Contents(out), expected);
}

// With storage of its own the writer still writes after 32 KiB first, then
// each time the storage is full, whole lines only each time; the part of a
// line left over moves into the storage.
// After a first write of whole lines from its own 32 KiB, a writer with
// storage ends its writes where the file reaches a multiple of the
// storage's size, inside lines; CutFilesToWholeLines, as the program's end
// calls it, leaves the lines written whole.
TEST_F(TextFileTest, TheWriterMovesToItsStorageAfterTheFirstWrite) {
  std::vector<char> storage(64 * 1024);
  const std::string out = PathOf("out.txt");
  std::string expected;
  TextWriter writer;
  writer.Create(out);
  writer.UseBuffer(storage.data(), storage.size());
  const std::string line = std::string(68, 'x') + "\r\n";
  for (int i = 0; i < 4000; ++i) {  // 280000 bytes, in two pieces a line
    writer.Write(line.substr(0, 30));
    writer.Write(line.substr(30));
    expected += line;
  }
  ASSERT_EQ(gWriteSizes.size(), 5u);  // up to 32760, 64 KiB, 128 KiB, 192 KiB, 256 KiB
  EXPECT_EQ(gWriteSizes[0], 32760u);  // the 468 whole lines of the first 32 KiB
  std::size_t written = 0;
  for (std::size_t k = 0; k < gWriteSizes.size(); ++k) {
    written += gWriteSizes[k];
    if (k > 0) {
      EXPECT_EQ(written % storage.size(), 0u) << "write " << k + 1;
    }
  }
  ASSERT_NE(written % line.size(), 0u) << "the last write ends inside a line";
  EXPECT_EQ(Contents(out), expected.substr(0, written));

  CutFilesToWholeLines();
  EXPECT_EQ(Contents(out), expected.substr(0, written / line.size() * line.size()));
  CutFilesToWholeLines();  // cutting again changes nothing
  EXPECT_EQ(Contents(out).size(), written / line.size() * line.size());
}

// Closed, a writer's file is whole and no longer cut; a writer without
// storage never is.
TEST_F(TextFileTest, ClosedFilesAndFilesWithoutStorageAreNotCut) {
  std::vector<char> storage(64 * 1024);
  const std::string closed = PathOf("closed.txt");
  const std::string plain = PathOf("plain.txt");
  const std::string line = std::string(68, 'y') + "\r\n";
  std::string expected;
  {
    TextWriter writer;
    writer.Create(closed);
    writer.UseBuffer(storage.data(), storage.size());
    for (int i = 0; i < 3000; ++i) writer.Write(line);
    writer.Close();
  }
  TextWriter other;
  other.Create(plain);
  for (int i = 0; i < 1000; ++i) {
    other.Write(line.substr(0, 50));
    other.Write(line.substr(50));
    expected += line;
  }
  other.Write("unfinished");
  CutFilesToWholeLines();
  EXPECT_EQ(Contents(closed).size(), 3000 * line.size());
  EXPECT_EQ(Contents(plain), expected.substr(0, Contents(plain).size()));
  EXPECT_EQ(Contents(plain).size() % line.size(), 0u);
  other.Close();
  EXPECT_EQ(Contents(plain), expected + "unfinished");
}

// A write that fails part way (a full disk) may leave the last line cut
// short; the writer's own cut takes the file back to its last whole line.
TEST_F(TextFileTest, AWriteThatFailsPartWayIsCutBackToTheLastWholeLine) {
  const std::string line(68, 'x');
  const struct {
    const char* what;
    std::string text;
    int taken;  // bytes the file takes before ENOSPC; -1: all of them
    std::string after;
  } cases[] = {
      {"complete lines stay", "a\r\n" + line + "\r\n", -1, "a\r\n" + line + "\r\n"},
      {"partial last line", "a\r\n" + line + "\r\n", 3 + 30, "a\r\n"},
      {"cut between CR and LF", "a\r\n" + line + "\r\n", 3 + 68 + 1, "a\r\n"},
      {"no line end at all", "abc", 2, ""},
      {"a line end in the part taken", "a\r\nb\r\ncd", 6, "a\r\nb\r\n"},
  };
  std::vector<char> storage(64 * 1024);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = PathOf("Level01.DAT");
    TextWriter writer;
    writer.Create(out);
    writer.UseBuffer(storage.data(), storage.size());
    writer.Write(c.text);
    if (c.taken >= 0) gWriteScript = {{Outcome::kShort, c.taken}, {Outcome::kFail, ENOSPC}};
    EXPECT_EQ(writer.FlushBuffer(), c.taken < 0);
    writer.CutToWholeLines();
    writer.Close();
    CollectIoError();
    EXPECT_EQ(Contents(out), c.after);
  }
}

// The cut is of the file the writer holds, whatever its name leads to now;
// one it has written nothing to stays as it was.
TEST_F(TextFileTest, TheWritersCutIsOfTheFileItHoldsAndOnlyOfWhatItWrote) {
  std::vector<char> storage(64 * 1024);
  const std::string out = PathOf("Level01.DAT");
  const std::string moved = PathOf("moved.dat");
  TextWriter writer;
  writer.Create(out);
  writer.UseBuffer(storage.data(), storage.size());
  writer.Write("a\r\nbc");
  ASSERT_TRUE(writer.FlushBuffer());
  ASSERT_EQ(std::rename(out.c_str(), moved.c_str()), 0);
  MakeFile("x", "Level01.DAT");
  writer.CutToWholeLines();
  writer.Close();
  EXPECT_EQ(Contents(moved), "a\r\n");
  EXPECT_EQ(Contents(out), "x");

  MakeFile("old\r\nrest", "Level02.DAT");
  TextWriter untouched;
  ASSERT_EQ(untouched.OpenForWriting(PathOf("Level02.DAT")).error, 0);
  untouched.UseBuffer(storage.data(), storage.size());
  untouched.CutToWholeLines();
  CutFilesToWholeLines();
  untouched.Close();
  EXPECT_EQ(Contents(PathOf("Level02.DAT")), "old\r\nrest");
}

TEST_F(TextFileTest, TheDestructorFlushes) {
  const std::string out = PathOf("out.txt");
  {
    TextWriter writer;
    writer.Create(out);
    writer.Write("kept");
  }
  EXPECT_EQ(Contents(out), "kept");
}

TEST_F(TextFileTest, AttachFlushesAtCloseAndLeavesTheDescriptorOpen) {
  const std::string out = PathOf("out.txt");
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  TextWriter writer;
  writer.Attach(fd);
  writer.Write("x");
  EXPECT_EQ(Contents(out), "");
  writer.Close();
  EXPECT_EQ(Contents(out), "x");
  EXPECT_EQ(::write(fd, "y", 1), 1);  // still open
  ::close(fd);
  EXPECT_EQ(Contents(out), "xy");
}

TEST_F(TextFileTest, AFullDeviceGivesWriteError) {
  TextWriter writer;
  writer.Create("/dev/full");
  writer.Write("x");
  EXPECT_EQ(PendingIoError(), 0);  // still in the buffer
  writer.Close();
  EXPECT_EQ(CollectIoError(), kErrorDiskWrite);
}

TEST_F(TextFileTest, AFullDeviceFailsWhenTheBufferOverflows) {
  TextWriter writer;
  writer.Create("/dev/full");
  const std::string block(1000, 'x');
  for (int i = 0; i < 40 && PendingIoError() == 0; ++i) writer.Write(block);
  EXPECT_EQ(PendingIoError(), kErrorDiskWrite);
  writer.Close();
  EXPECT_EQ(CollectIoError(), kErrorDiskWrite);
}

struct WriteScriptRow {
  const char* name;
  std::vector<Outcome> script;
  int expectedError;
};

TEST_F(TextFileTest, WriteFailuresThroughTheSeam) {
  const WriteScriptRow rows[] = {
      {"EINTR is retried", {{Outcome::kInterrupt, 0}, {Outcome::kInterrupt, 0}}, 0},
      {"a short write is continued", {{Outcome::kShort, 3}, {Outcome::kShort, 1}}, 0},
      {"a short write and then no space", {{Outcome::kShort, 3}, {Outcome::kFail, ENOSPC}}, kErrorDiskWrite},
      {"a write of nothing", {{Outcome::kShort, 0}}, kErrorDiskWrite},
      {"too large", {{Outcome::kFail, EFBIG}}, kErrorDiskWrite},
      {"a broken pipe", {{Outcome::kFail, EPIPE}}, kErrorDiskWrite},
      {"an I/O error after EINTR", {{Outcome::kInterrupt, 0}, {Outcome::kFail, EIO}}, kErrorDiskWrite},
  };
  for (const WriteScriptRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = PathOf("out.txt");
    TextWriter writer;
    writer.Create(out);
    writer.Write("0123456789");
    gWriteScript.assign(row.script.begin(), row.script.end());
    writer.Close();
    EXPECT_EQ(CollectIoError(), row.expectedError);
    if (row.expectedError == 0) {
      EXPECT_EQ(Contents(out), "0123456789");
    }
    EXPECT_TRUE(gWriteScript.empty());
    gWriteScript.clear();
  }
}

TEST_F(TextFileTest, AFailingCloseOfAWriterIsAWriteError) {
  TextWriter writer;
  writer.Create(PathOf("out.txt"));
  gCloseScript.push_back({Outcome::kFail, EIO});
  writer.Close();
  EXPECT_EQ(CollectIoError(), kErrorDiskWrite);
  EXPECT_FALSE(writer.IsOpen());
}

TEST_F(TextFileTest, AFailingCloseOfAReaderIsAReadError) {
  TextReader reader;
  reader.Open(MakeFile("1"));
  gCloseScript.push_back({Outcome::kFail, EIO});
  reader.Close();
  EXPECT_EQ(CollectIoError(), kErrorDiskRead);
  EXPECT_FALSE(reader.IsOpen());
}

TEST_F(TextFileTest, ReadFailuresThroughTheSeam) {
  TextReader reader;
  reader.Open(MakeFile("4.5 6"));
  gReadScript = {{Outcome::kInterrupt, 0}, {Outcome::kInterrupt, 0}};
  EXPECT_EQ(reader.ReadReal(), 4.5L);
  EXPECT_EQ(PendingIoError(), 0);

  TextReader failing;
  failing.Open(MakeFile("4.5 6", "other.txt"));
  gReadScript = {{Outcome::kFail, EIO}};
  EXPECT_EQ(failing.ReadReal(), 0.0L);
  EXPECT_EQ(CollectIoError(), kErrorDiskRead);
  // The failure consumed nothing: a later read finds the data.
  EXPECT_EQ(failing.ReadReal(), 4.5L);
}

TEST_F(TextFileTest, OperationsWithoutAnOpenFile) {
  TextReader reader;
  EXPECT_TRUE(reader.AtLineEnd());
  EXPECT_EQ(PendingIoError(), 0);
  reader.Close();  // closing what is not open does nothing
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(reader.ReadReal(), 0.0L);
  EXPECT_EQ(CollectIoError(), kErrorDiskRead);

  TextWriter writer;
  writer.Close();
  EXPECT_EQ(PendingIoError(), 0);
  writer.Write("lost");
  EXPECT_EQ(CollectIoError(), kErrorDiskWrite);
}

struct OpenRow {
  const char* name;
  std::string path;  // relative to the test folder
  bool forWriting;
  std::vector<Outcome> script;
  int expectedError;
};

TEST_F(TextFileTest, OpenFailuresGiveTheirErrorNumbers) {
  MakeFile("x", "plain");
  ::mkdir(PathOf("folder").c_str(), 0755);
  const OpenRow rows[] = {
      {"missing file", "missing", false, {}, kErrorFileNotFound},
      {"missing folder", "nofolder/x", true, {}, kErrorFileNotFound},
      {"a file used as a folder", "plain/x", false, {}, kErrorPathNotFound},
      {"a name too long", std::string(5000, 'n'), false, {}, kErrorPathNotFound},
      {"a folder for reading", "folder", false, {}, kErrorAccessDenied},
      {"a folder for writing", "folder", true, {}, kErrorAccessDenied},
      {"too many open files", "plain", false, {{Outcome::kFail, EMFILE}}, kErrorTooManyOpenFiles},
      {"access denied", "plain", true, {{Outcome::kFail, EACCES}}, kErrorAccessDenied},
      {"EINTR is retried", "plain", false, {{Outcome::kInterrupt, 0}}, 0},
  };
  for (const OpenRow& row : rows) {
    SCOPED_TRACE(row.name);
    gOpenScript.assign(row.script.begin(), row.script.end());
    if (row.forWriting) {
      TextWriter writer;
      writer.Create(PathOf(row.path));
      EXPECT_EQ(writer.IsOpen(), row.expectedError == 0);
    } else {
      TextReader reader;
      reader.Open(PathOf(row.path));
      EXPECT_EQ(reader.IsOpen(), row.expectedError == 0);
    }
    EXPECT_EQ(CollectIoError(), row.expectedError);
  }
}

// Named pipes and devices: each is taken or refused at once, never waited
// for. A pipe is read only while a writer has it open, a device is written
// but never read; where a regular file is meant neither is taken.
TEST_F(TextFileTest, PipesAndDevicesAreTakenOrRefusedWithoutWaiting) {
  enum Use { kRead, kReadRegularOnly, kWrite };
  const auto pipe = [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0 ? -1 : -2; };
  // Opened for reading and writing, the test's own descriptor is the pipe's
  // writer and its reader, and holds "7".
  const auto fedPipe = [](const std::string& path) {
    if (mkfifo(path.c_str(), 0644) != 0) return -2;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 && ::write(fd, "7\r\n", 3) == 3 ? fd : -2;
  };
  const auto device = [](const std::string& path) { return symlink("/dev/null", path.c_str()) == 0 ? -1 : -2; };
  const struct {
    const char* what;
    std::function<int(const std::string&)> make;  // a descriptor held while it is opened, -1 none, -2 failed
    Use use;
    int expectedError;
  } rows[] = {
      {"a pipe without a writer, read", pipe, kRead, kErrorAccessDenied},
      {"a pipe with a writer, read", fedPipe, kRead, 0},
      {"a pipe with a writer where a regular file is meant", fedPipe, kReadRegularOnly, kErrorAccessDenied},
      {"a device, read", device, kRead, kErrorAccessDenied},
      {"a device where a regular file is meant", device, kReadRegularOnly, kErrorAccessDenied},
      {"a pipe without a reader, written", pipe, kWrite, kErrorAccessDenied},
      {"a pipe with a reader, written", fedPipe, kWrite, kErrorAccessDenied},
      {"a device, written", device, kWrite, 0},
  };
  int k = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = PathOf("special" + std::to_string(++k));
    const int held = row.make(path);
    ASSERT_NE(held, -2);
    if (row.use == kWrite) {
      TextWriter writer;
      writer.Create(path);
      EXPECT_EQ(writer.IsOpen(), row.expectedError == 0);
    } else {
      TextReader reader;
      reader.Open(path, row.use == kRead ? Readable::kFileOrPipe : Readable::kRegularFileOnly);
      EXPECT_EQ(reader.IsOpen(), row.expectedError == 0);
      if (held >= 0 && row.expectedError == 0) {
        EXPECT_EQ(reader.ReadInt(), 7) << "what the writer had written";
      }
    }
    EXPECT_EQ(CollectIoError(), row.expectedError);
    if (held >= 0) ::close(held);
  }
}

// A regular file that OpenForWriting refuses (locked by another open file,
// or the file to avoid, under any of its names) keeps its bytes; one it
// opens keeps them until Empty, and stays locked while the writer has it.
TEST_F(TextFileTest, OpenForWritingLeavesTheFilesItRefusesAsTheyWere) {
  const std::string path = MakeFile("old\r\n", "level.dat");
  ASSERT_EQ(::link(path.c_str(), PathOf("other.dat").c_str()), 0);
  const FileIdentity identity = IdentityOfName(path);
  ASSERT_TRUE(identity.known);
  {
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    TextWriter writer;
    const WriteOpening opening = writer.OpenForWriting(path);
    EXPECT_TRUE(opening.inUse);
    EXPECT_EQ(opening.error, kErrorAccessDenied);
    EXPECT_FALSE(writer.IsOpen());
    ::close(other);
  }
  for (const char* name : {"level.dat", "other.dat"}) {
    SCOPED_TRACE(name);
    TextWriter writer;
    const WriteOpening opening = writer.OpenForWriting(PathOf(name), identity);
    EXPECT_TRUE(opening.isAvoided);
    EXPECT_EQ(opening.error, kErrorAccessDenied);
    EXPECT_FALSE(writer.IsOpen());
  }
  EXPECT_EQ(Contents(path), "old\r\n");
  EXPECT_EQ(PendingIoError(), 0);

  TextWriter writer;
  const WriteOpening opening = writer.OpenForWriting(path, IdentityOfName(PathOf("in.txt")));  // no such file
  EXPECT_EQ(opening.error, 0);
  EXPECT_EQ(Contents(path), "old\r\n");
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "locked while the writer has it";
  writer.Empty();
  EXPECT_EQ(Contents(path), "");
  writer.Close();
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "free once it is closed";
  ::close(other);
  EXPECT_EQ(CollectIoError(), 0);
}

// A link at the name is left alone until Empty, which puts a file of the
// writer's own in its place: never the file the link leads to, nor a file
// another writer has put there meanwhile.
TEST_F(TextFileTest, OpenForWritingReplacesALinkOnlyWhenItEmpties) {
  const std::string victim = MakeFile("the victim's own\r\n", "victim.txt");
  const std::string path = PathOf("level.dat");
  ASSERT_EQ(::symlink("victim.txt", path.c_str()), 0);
  struct stat status {};
  {
    TextWriter writer;
    const WriteOpening opening = writer.OpenForWriting(path, IdentityOfName(victim));
    EXPECT_TRUE(opening.isAvoided) << "a link to the file to avoid is that file";
    EXPECT_FALSE(writer.IsOpen());
  }
  {
    TextWriter writer;
    const WriteOpening opening = writer.OpenForWriting(path);
    EXPECT_TRUE(opening.isLink);
    EXPECT_EQ(opening.error, 0);
    EXPECT_FALSE(writer.IsOpen());
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "nothing changed before Empty";
    writer.Empty();
    EXPECT_EQ(PendingIoError(), 0);
    EXPECT_TRUE(writer.IsOpen());
    writer.Write("new");
    writer.Close();
  }
  ASSERT_EQ(lstat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(Contents(path), "new");
  EXPECT_EQ(Contents(victim), "the victim's own\r\n");

  // Between the opening and Empty another writer replaced the link and
  // holds the file: it is neither removed nor emptied.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::symlink("victim.txt", path.c_str()), 0);
  TextWriter late;
  ASSERT_TRUE(late.OpenForWriting(path).isLink);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  TextWriter first;
  first.Create(path);
  first.Write("first");
  ASSERT_TRUE(first.FlushBuffer());
  late.Empty();
  EXPECT_EQ(CollectIoError(), kErrorAccessDenied);
  EXPECT_FALSE(late.IsOpen());
  first.Close();
  EXPECT_EQ(Contents(path), "first");
  EXPECT_EQ(Contents(victim), "the victim's own\r\n");
}

// A whole file: in place only when every byte is written and closed; on any
// failure the old file stays and the temporary is gone, and the reason is
// the system's.
TEST_F(TextFileTest, WriteFileWholeReplacesTheOldFileOnlyWhenItIsWhole) {
  const std::string kOld = "old plot\n";
  const std::string kNew = std::string(5000, 'n');
  const struct {
    const char* what;
    std::deque<Outcome> writes;
    std::deque<Outcome> closes;
    const char* failure;
  } cases[] = {
      {"whole", {}, {}, ""},
      {"interrupted and short writes go on", {{Outcome::kInterrupt, 0}, {Outcome::kShort, 7}, {Outcome::kInterrupt, 0}},
       {}, ""},
      {"the disk full part way", {{Outcome::kShort, 100}, {Outcome::kFail, ENOSPC}}, {}, "No space left on device"},
      {"a write that writes nothing", {{Outcome::kShort, 0}}, {}, "No space left on device"},
      {"a failing close", {}, {{Outcome::kFail, EIO}}, "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = MakeFile(kOld, "plot.svg");
    gWriteScript = c.writes;
    gCloseScript = c.closes;
    EXPECT_EQ(WriteFileWhole(path, kNew), c.failure);
    gWriteScript.clear();
    gCloseScript.clear();
    EXPECT_EQ(Contents(path), *c.failure == '\0' ? kNew : kOld);
    const std::string listing = "ls -A '" + dir_ + "' > '" + dir_ + ".names'";
    ASSERT_EQ(std::system(listing.c_str()), 0);
    EXPECT_EQ(Contents(dir_ + ".names"), "plot.svg\n") << "no temporary left";
    std::remove((dir_ + ".names").c_str());
  }
  EXPECT_EQ(PendingIoError(), 0) << "the pending error is not touched";
}

TEST_F(TextFileTest, WriteFileWholeReplacesALinkAndRefusesOtherKinds) {
  const std::string victim = MakeFile("the victim's own\n", "victim.txt");
  ASSERT_EQ(::symlink("victim.txt", PathOf("link.svg").c_str()), 0);
  EXPECT_EQ(WriteFileWhole(PathOf("link.svg"), "plot"), "");
  struct stat status {};
  ASSERT_EQ(lstat(PathOf("link.svg").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(Contents(PathOf("link.svg")), "plot");
  EXPECT_EQ(Contents(victim), "the victim's own\n");

  ASSERT_EQ(mkfifo(PathOf("fifo.svg").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(PathOf("folder.svg").c_str(), 0700), 0);
  EXPECT_EQ(WriteFileWhole(PathOf("fifo.svg"), "plot"), "a FIFO, not a regular file");
  EXPECT_EQ(WriteFileWhole(PathOf("folder.svg"), "plot"), "a folder, not a regular file");
  EXPECT_EQ(WriteFileWhole("/dev/null", "plot"), "a character device, not a regular file");
  EXPECT_EQ(WriteFileWhole(PathOf("missing/plot.svg"), "plot"), "No such file or directory");
}

// Under a file size limit with SIGXFSZ at its default the program is not
// ended: the write fails, the old file stays.
TEST_F(TextFileTest, WriteFileWholeUnderAFileSizeLimitFails) {
  const std::string path = MakeFile("old plot\n", "plot.svg");
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    _exit(WriteFileWhole(path, std::string(5000, 'n')) == "File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(Contents(path), "old plot\n");
}

TEST(OpenErrorNumber, MapsErrnoLikeTheFileServices) {
  struct Row {
    int errnoValue;
    int expected;
  };
  const Row rows[] = {
      {ENOENT, kErrorFileNotFound},    {ENOTDIR, kErrorPathNotFound}, {ENAMETOOLONG, kErrorPathNotFound},
      {EMFILE, kErrorTooManyOpenFiles}, {ENFILE, kErrorTooManyOpenFiles}, {EACCES, kErrorAccessDenied},
      {EPERM, kErrorAccessDenied},     {EROFS, kErrorAccessDenied},   {EISDIR, kErrorAccessDenied},
      {ETXTBSY, kErrorAccessDenied},   {EEXIST, kErrorAccessDenied},  {ENOSPC, kErrorAccessDenied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.errnoValue);
    EXPECT_EQ(OpenErrorNumber(row.errnoValue), row.expected);
  }
}

}  // namespace
