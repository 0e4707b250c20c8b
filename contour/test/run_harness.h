// Runs ProcessGrid in a child process, in a folder of its own, with keys
// from a file and the screen and standard output caught in files, so that
// the run-time error stop and the console's end of input can end it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ostream>
#include <string>

#include "console/attach.h"
#include "console/console.h"
#include "contour/contour.h"
#include "contour/pipeline.h"
#include "contour/run_memory.h"
#include "testing/child.h"
#include "testing/testing.h"

// How the child ended: kExitRunEnd + RunEnd, or the console's own codes
// (255 when a key wait found the keys used up, an error number after the
// run-time error stop).
inline constexpr int kExitRunEnd = 64;
inline int ExitFor(RunEnd end) { return kExitRunEnd + static_cast<int>(end); }

struct RunSetup {
  std::string keys;                  // typed in order; none left ends a key wait
  long fileSizeLimit = 0;            // RLIMIT_FSIZE of the child in bytes, 0 = none
  RunAllocator allocator = nullptr;  // the run's allocator in the child
  int pendingError = 0;              // left pending before the run starts
  contour_rows::RunThreads division = {0, 0};  // the run's threads and block rows; threads 0: as chosen
};

struct RunResult {
  int exitCode = -1;
  std::string screen;  // the console's bytes
  std::string output;  // standard output: the run-time error message
  std::string Row(int row) const { return ScreenModel(screen).Row(row); }
};

// A run allocator that finds memory for the next allocationsLeft
// allocations only.
inline int allocationsLeft = 0;
inline void* LimitedAllocator(std::size_t bytes) {
  if (allocationsLeft == 0) return nullptr;
  --allocationsLeft;
  return ::operator new(bytes);
}

// The divisions every test of the run takes in turn (a parameter of their
// suites): the run's own loop on one thread, which a machine of several
// cores would never choose, and four threads in blocks of two rows, so
// that even a small grid goes through the pipeline.
inline const contour_rows::RunThreads kRunDivisions[] = {{1, 32}, {4, 2}};
inline std::string DivisionName(const ::testing::TestParamInfo<contour_rows::RunThreads>& info) {
  return std::to_string(info.param.threads) + "Threads" + std::to_string(info.param.blockRows) + "RowsABlock";
}

namespace contour_rows {
inline void PrintTo(const RunThreads& division, std::ostream* out) {
  *out << division.threads << " threads, " << division.blockRows << " rows a block";
}
}  // namespace contour_rows

// Runs ProcessGrid(settings) in dir.
inline RunResult RunProcessGrid(const TempDir& dir, const ContourJob& settings, const RunSetup& setup = {}) {
  TempDir io;
  io.Write("keys", setup.keys);
  const pid_t pid = fork();
  if (pid == 0) {
    const int keys = open((io / "keys").c_str(), O_RDONLY);
    const int screen = open((io / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int output = open((io / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (keys < 0 || screen < 0 || output < 0 || dup2(output, 1) < 0 || chdir(dir.Path().c_str()) != 0)
      _exit(120);
    if (setup.fileSizeLimit > 0) {
      std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit then fails with EFBIG
      const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
    }
    if (setup.allocator != nullptr) SetRunAllocator(setup.allocator);
    if (setup.division.threads > 0) contour_rows::SetRunThreads(setup.division);
    ConsoleAttach(keys, screen);
    ConsoleStartup();
    if (setup.pendingError != 0) SetIoError(setup.pendingError);
    const RunEnd end = ProcessGrid(settings);
    ConsoleShutdown();
    _exit(ExitFor(end));
  }
  RunResult result;
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  result.exitCode = ExitCodeOf(status);
  result.screen = io.Read("screen");
  result.output = io.Read("output");
  return result;
}
