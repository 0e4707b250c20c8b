// The largest grid the settings allow, 202 nodes a row, 32767 rows and 20
// levels, through the real program: it runs to its end and its memory stays
// flat: a few rows and the blocks of its threads whatever the number of
// rows. Long (a grid of 6.6 million lines, some hundred MB of level files):
// run it on purpose with
//   isoliner_fault_largest_grid_test --gtest_also_run_disabled_tests
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "testing/host_run.h"

namespace {

// The resident size of process pid in KiB, or -1 once it has gone.
long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

TEST(FaultLargestGrid, DISABLED_RunsToItsEndInFlatMemory) {
  TempDir dir;
  // z = 10 sin(0.01 I) cos(0.01 J) in whole numbers, levels -9.5 ... 9.5.
  WriteGrid(dir / "largest.dat", 202, 32767, [](int i, int j) {
    return static_cast<int>(std::lround(10 * std::sin(0.01 * i) * std::cos(0.01 * j)));
  });
  dir.Write("$ISOL$.CFG", SettingsFile({{kInputFileLine, "largest.dat"},
                                        {kOutputFileLine, "Big"},
                                        {kGridsILine, "202"},
                                        {kGridsJLine, "32767"},
                                        {kMinimumLine, "-9.50000000000000E+0000"},
                                        {kNumberOfLinesLine, "20"}}));
  HostSegment segment;
  const int number = segment.CreateFree(static_cast<std::uint16_t>(getpid() * 5));
  ASSERT_GE(number, 0);
  WriteHostSignature(segment.Data());

  // isoliner itself, so that its memory can be watched while it runs.
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(keys[0], 0);
    const int screen = open((dir / "screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(screen, 1);
    close(keys[1]);
    if (chdir(dir.Path().c_str()) != 0) _exit(126);
    execl(BinPath("isoliner").c_str(), "isoliner", "0", std::to_string(number).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(keys[0]);
  ASSERT_EQ(write(keys[1], "Y\r", 2), 2);
  std::vector<long> samples;  // every 5 ms: the run takes well under a second
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    samples.push_back(ResidentKilobytes(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  close(keys[1]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  HostSegment::Remove(static_cast<std::uint16_t>(number));

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ScreenModel(dir.Read("screen")).Row(23), "J = 32767");
  const std::vector<std::uint8_t> image(segment.Data(), segment.Data() + kSegmentSize);
  EXPECT_EQ(RegisteredNames(image).size(), 20u);
  std::size_t output = 0;
  for (int r = 1; r <= 20; ++r) {
    const std::string name = std::string("Big") + (r < 10 ? "0" : "") + std::to_string(r) + ".DAT";
    const std::string file = dir.Read(name);
    output += file.size();
    EXPECT_EQ(LevelFileDamage(file), "") << name;
  }
  // Flat: after the first quarter of the run the resident size grows by no
  // more than a few pages (where a block's lines are many, it takes a few
  // more pages of its storage; it falls at the end, as the run gives back
  // the blocks of its threads), and the peak is that of a few rows, 20
  // buffers and the blocks.
  const std::size_t settled = samples.size() / 4;
  ASSERT_GT(samples.size() - settled, 10u) << "the run ended too soon to be watched";
  long early = 0;
  for (std::size_t k = 0; k < settled; ++k) early = std::max(early, samples[k]);
  long low = samples[settled];
  long high = samples[settled];
  for (std::size_t k = settled; k < samples.size(); ++k) {
    if (samples[k] < 0) continue;
    low = std::min(low, samples[k]);
    high = std::max(high, samples[k]);
  }
  std::printf("%.1f s, %zu samples, resident %ld to %ld KiB after the first quarter, peak %ld KiB, %zu bytes of "
              "level files\n",
              seconds, samples.size(), low, high, usage.ru_maxrss, output);
  RecordProperty("Seconds", std::to_string(seconds));
  RecordProperty("PeakResidentKiB", std::to_string(usage.ru_maxrss));
  RecordProperty("LevelFileBytes", std::to_string(output));
  EXPECT_LE(high - early, 256);
  EXPECT_LT(usage.ru_maxrss, 16 * 1024);
}

}  // namespace
