// isoliner with too little memory: the real program under every address
// space limit from the one it cannot even be loaded with to the one it runs
// through with. Each limit ends one of four ways, never by a crash: the
// loader (or exec itself) gives up, the segment cannot be mapped (not bound: a silent end),
// an allocation finds no memory (the run-time error stop 203), or the run
// comes to its end.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "testing/host_run.h"

namespace {

enum class End { kNotLoaded, kNotBound, kNoMemory, kComplete, kOther };

const char* Name(End end) {
  switch (end) {
    case End::kNotLoaded:
      return "not loaded";
    case End::kNotBound:
      return "not bound";
    case End::kNoMemory:
      return "run-time error 203";
    case End::kComplete:
      return "complete";
    case End::kOther:
      break;
  }
  return "other";
}

// Twenty levels over a small grid: the run's largest allocation is the
// table of twenty level files with their buffers.
const std::string kSettings = SettingsFile({{kInputFileLine, "grid.dat"},
                                            {kOutputFileLine, "Out"},
                                            {kGridsILine, "4"},
                                            {kGridsJLine, "3"},
                                            {kMinimumLine, " 5.00000000000000E-0001"},
                                            {kIncrementLine, " 1.00000000000023E-0001"},
                                            {kNumberOfLinesLine, "20"}});

class LimitedRuns {
 public:
  LimitedRuns() {
    const int number = segment_.CreateFree(static_cast<std::uint16_t>(getpid() * 11));
    EXPECT_GE(number, 0);
    number_ = static_cast<std::uint16_t>(number);
    WriteHostSignature(segment_.Data());
  }
  ~LimitedRuns() { HostSegment::Remove(number_); }

  // One run with the address space limited to kilobytes; failures of the
  // checks that belong to its end are reported with the limit.
  End Run(long kilobytes) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kilobytes));
    StoreWord(segment_.Data(), kFileListOffset, 0);
    TempDir dir;
    std::string grid;
    for (int node = 0; node < 12; ++node) grid += std::to_string(node % 3) + "\r\n";
    dir.Write("grid.dat", grid);
    dir.Write("$ISOL$.CFG", kSettings);
    // isoliner's standard output is a pipe, as under the host; its exit
    // code goes through a file.
    const int code = RunScript(dir.Path(), "printf 'Y\\r\\r' | { (ulimit -v " + std::to_string(kilobytes) +
                                               "; exec " + Quoted(BinPath("isoliner")) + " 0 " +
                                               std::to_string(number_) +
                                               ") 2> errors; echo $? > code; } | cat > output; exit $(cat code)");
    const std::string output = dir.Read("output");
    const auto count = static_cast<std::int16_t>(LoadWord(segment_.Data(), kFileListOffset));
    EXPECT_EQ(dir.Read("$ISOL$.CFG"), kSettings) << "the settings file is whole";
    // The loader's own message, and not a byte from the program; or, when
    // the program's own image does not fit, the kernel's SIGSEGV from exec
    // itself (past the point where exec can still return), with nothing
    // written at all.
    if (code == 127 && output.empty() && !dir.Read("errors").empty()) return End::kNotLoaded;
    if (code == 128 + SIGSEGV && output.empty() && dir.Read("errors").empty() && kilobytes <= 2048) {
      return End::kNotLoaded;
    }
    if (code == 0 && count == 20) {
      for (int r = 1; r <= 20; ++r) {
        const std::string name = std::string("Out") + (r < 10 ? "0" : "") + std::to_string(r) + ".DAT";
        EXPECT_EQ(LevelFileDamage(dir.Read(name)), "") << name;
      }
      return End::kComplete;
    }
    EXPECT_EQ(count, 0) << "only a run that came to its end registers";
    if (code == 0 && !dir.Exists("Out01.DAT")) return End::kNotBound;
    if (code == 203 && output.find("Runtime error 203 at ") != std::string::npos) return End::kNoMemory;
    ADD_FAILURE() << "exit code " << code << "\n" << output << dir.Read("errors");
    return End::kOther;
  }

 private:
  HostSegment segment_;
  std::uint16_t number_ = 0;
};

TEST(FaultMemory, EveryLimitEndsWithoutACrash) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs far more address space than any limit tried here";
#endif
  LimitedRuns runs;
  // Upwards in steps of 1 MiB until the run comes through.
  long complete = 0;
  for (long kilobytes = 1024; kilobytes <= 256 * 1024 && complete == 0; kilobytes += 1024) {
    if (runs.Run(kilobytes) == End::kComplete) complete = kilobytes;
  }
  ASSERT_GT(complete, 0) << "never came through";
  // The last 4 MiB below it in steps of 16 KiB: every way to end is met.
  std::map<End, int> ends;
  End previous = End::kOther;
  for (long kilobytes = complete - 4096; kilobytes <= complete; kilobytes += 16) {
    const End end = runs.Run(kilobytes);
    ++ends[end];
    if (end != previous) std::printf("from ulimit -v %ld: %s\n", kilobytes, Name(end));
    previous = end;
  }
  EXPECT_EQ(ends[End::kOther], 0);
  EXPECT_GT(ends[End::kNoMemory], 0) << "no limit met the run's allocations";
  EXPECT_GT(ends[End::kComplete], 0);
}

}  // namespace
