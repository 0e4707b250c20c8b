// Cutting a level file back to its last complete line.
#include "contour/level_file.h"

#include <gtest/gtest.h>

#include <string>

#include "contour/test/run_harness.h"

namespace {

TEST(CutToLastCompleteLine, Cases) {
  // With its CR LF this makes 70 bytes, the length of one segment line in a level file.
  const std::string line(68, 'x');
  const struct {
    const char* what;
    std::string before;
    // Only a line feed completes a line: a trailing CR alone is cut with its line, while the 'z'
    // case keeps a line ending in a bare LF at offset 4095, with 4096 bytes after it.
    std::string after;
  } cases[] = {
      {"empty file", "", ""},
      {"complete lines stay", "a\r\n" + line + "\r\n", "a\r\n" + line + "\r\n"},
      {"partial last line", "a\r\n" + line.substr(0, 30), "a\r\n"},
      {"cut between CR and LF", "a\r\n" + line + "\r", "a\r\n"},
      {"no line end at all", "abc", ""},
      // The last line end lies more than one read chunk before the end.
      {"long partial line", "a\r\n" + std::string(10000, 'y'), "a\r\n"},
      {"line end just before a chunk boundary", std::string(4095, 'z') + "\n" + std::string(4096, 'w'),
       std::string(4095, 'z') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("Level01.DAT", c.before);
    CutToLastCompleteLine(dir / "Level01.DAT");
    EXPECT_EQ(dir.Read("Level01.DAT"), c.after);
  }
}

TEST(CutToLastCompleteLine, DoesNotCreateAMissingFile) {
  TempDir dir;
  CutToLastCompleteLine(dir / "Level01.DAT");
  // Opening with O_CREAT would leave an empty file here.
  EXPECT_FALSE(dir.Exists("Level01.DAT"));
}

TEST(CutToLastCompleteLine, LeavesANameThatLeadsToAnotherFileThanTheOneHeld) {
  TempDir dir;
  dir.Write("Level01.DAT", "a\r\nbc");
  dir.Write("held.dat", "x");
  const int held = open((dir / "held.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The partial "bc" would be cut if the name alone decided; the descriptor of another file
  // prevents it.
  CutToLastCompleteLine(dir / "Level01.DAT", held);
  EXPECT_EQ(dir.Read("Level01.DAT"), "a\r\nbc");
  const int same = open((dir / "Level01.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  // The same call with a matching descriptor does cut, so the mismatch alone protected the file
  // above.
  CutToLastCompleteLine(dir / "Level01.DAT", same);
  EXPECT_EQ(dir.Read("Level01.DAT"), "a\r\n");
  close(held);
  close(same);
}

}  // namespace
