// gridmaker's output where it cannot all be written, in the shell as a user
// runs it: a file system that fills up, an output opened for reading only,
// a pipe whose reader stops early. Each ends at once, says why, and what it
// wrote is the beginning of the grid.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "testing/host_run.h"

namespace {

constexpr std::size_t kGridBytes = 50 * 50 * 52;

// The whole grid, as gridmaker writes it to a regular file.
const std::string& WholeGrid() {
  static const std::string grid = [] {
    TempDir dir;
    EXPECT_EQ(RunScript(dir.Path(), Quoted(BinPath("gridmaker")) + " > grid.dat"), 0);
    return dir.Read("grid.dat");
  }();
  return grid;
}

TEST(FaultGridmaker, AFullFileSystemStopsWithError101) {
  ASSERT_EQ(WholeGrid().size(), kGridBytes);
  TempDir dir;
  const std::string small = dir / "small";
  const SmallFileSystem fileSystem(small, "40k");
  if (!fileSystem.Mounted()) GTEST_SKIP() << "no right to mount a tmpfs here";
  const int code = RunScript(dir.Path(), Quoted(BinPath("gridmaker")) + " > small/grid.dat 2> errors");
  EXPECT_EQ(code, 101);
  EXPECT_EQ(dir.Read("errors"), "gridmaker: write error 101\n");
  const std::string kept = dir.Read("small/grid.dat");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LE(kept.size(), 40u * 1024u);
  EXPECT_EQ(WholeGrid().compare(0, kept.size(), kept), 0) << "not the beginning of the grid";
}

TEST(FaultGridmaker, OutputThatCannotBeWritten) {
  struct Case {
    const char* what;
    std::string redirection;
    int exitCode;
    std::string errors;
  };
  const Case cases[] = {
      // Standard output opened for reading only: every write fails (EBADF).
      {"an output opened for reading", "1< grid.dat", 101, "gridmaker: write error 101\n"},
      // The reader of the pipe has gone: SIGPIPE ends gridmaker, as it ends
      // every program of a pipeline whose output nobody reads any more.
      {"a pipe whose reader stops after 100 bytes", "| head -c 100 > grid.dat; exit $(cat status)", 128 + SIGPIPE,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("grid.dat", "kept");
    const std::string run = c.redirection[0] == '|'
                                ? "{ " + Quoted(BinPath("gridmaker")) + " 2> errors; echo $? > status; } " + c.redirection
                                : Quoted(BinPath("gridmaker")) + " " + c.redirection + " 2> errors";
    EXPECT_EQ(RunScript(dir.Path(), run), c.exitCode);
    EXPECT_EQ(dir.Read("errors"), c.errors);
    const std::string kept = dir.Read("grid.dat");
    if (c.exitCode == 101) {
      EXPECT_EQ(kept, "kept") << "a file opened for reading is not changed";
    } else {
      EXPECT_EQ(kept, WholeGrid().substr(0, 100));
    }
  }
}

}  // namespace
