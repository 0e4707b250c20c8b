// The gridmaker program, run as a child with its standard output redirected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "numtext/numtext.h"
#include "version.h"

namespace {

constexpr int kNodesPerSide = 50;
constexpr std::size_t kLineLength = 52;
constexpr std::size_t kOutputLength = kNodesPerSide * kNodesPerSide * kLineLength;

enum class Output { kFile, kDevFull, kClosed };

struct Finished {
  int exitCode;  // the exit status, or minus the signal that ended it
  std::string output;
  std::string errors;
};

std::string TemporaryFile(int* fd) {
  char name[] = "/tmp/gridmaker_test_XXXXXX";
  *fd = mkstemp(name);
  EXPECT_GE(*fd, 0);
  return name;
}

std::string Contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs gridmaker with the words on its command line, standard output to a
// file, /dev/full or closed, and standard error to a file. A fileLimit above
// 0 caps the size of any file it writes (with SIGXFSZ ignored the write then
// fails as on a full disk).
Finished RunGridmaker(Output output, rlim_t fileLimit = 0, std::vector<std::string> words = {}) {
  int outFd = -1;
  int errFd = -1;
  const std::string outName = TemporaryFile(&outFd);
  const std::string errName = TemporaryFile(&errFd);
  const pid_t pid = fork();
  if (pid == 0) {
    if (fileLimit > 0) {
      const rlimit limit{fileLimit, fileLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_IGN);
    }
    dup2(errFd, STDERR_FILENO);
    if (output == Output::kFile) dup2(outFd, STDOUT_FILENO);
    if (output == Output::kDevFull) dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
    if (output == Output::kClosed) close(STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>("gridmaker")};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(TEST_BIN_DIR "/gridmaker", argv.data());
    _exit(127);
  }
  close(outFd);
  close(errFd);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  Finished run{WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), Contents(outName), Contents(errName)};
  unlink(outName.c_str());
  unlink(errName.c_str());
  return run;
}

// The text of I / 5 = 2I / 10 at width 16, built from the integer alone.
std::string FifthField(int i) {
  const std::string digits = std::to_string(2 * i);
  std::string mantissa = digits.substr(1);
  mantissa.resize(9, '0');
  const int exponent = static_cast<int>(digits.size()) - 2;
  char text[32];
  std::snprintf(text, sizeof text, " %c.%sE%c%02d", digits[0], mantissa.c_str(), exponent < 0 ? '-' : '+',
                std::abs(exponent));
  return text;
}

// The stored x = I / 5 in the working precision, through ToReal6.
long double StoredFifth(int i) { return FromReal6(ToReal6(static_cast<long double>(i) / 5)); }

TEST(Gridmaker, WritesFiftyByFiftyLinesOfFiftyTwoBytes) {
  const Finished run = RunGridmaker(Output::kFile);
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  ASSERT_EQ(run.output.size(), kOutputLength);
  for (std::size_t line = 0; line < kNodesPerSide * kNodesPerSide; ++line) {
    SCOPED_TRACE(line + 1);
    const std::string text = run.output.substr(line * kLineLength, kLineLength);
    ASSERT_EQ(text.substr(kLineLength - 2), "\r\n");
    ASSERT_EQ(text.find_first_of("\r\n"), kLineLength - 2);
  }
  // The lines quoted for the sample grid; lines 1 and 451 lie about 4e-12
  // from a rounding boundary of their tenth digit.
  EXPECT_EQ(run.output.substr(0, kLineLength), " 2.000000000E-01  2.000000000E-01  1.947091712E-01\r\n");
  EXPECT_EQ(run.output.substr(kLineLength, kLineLength), " 4.000000000E-01  2.000000000E-01  3.816559021E-01\r\n");
  EXPECT_EQ(run.output.substr(450 * kLineLength, kLineLength),
            " 2.000000000E-01  2.000000000E+00 -8.267561353E-02\r\n");
}

TEST(Gridmaker, PrintsExactCoordinatesAndAccurateValues) {
  const Finished run = RunGridmaker(Output::kFile);
  ASSERT_EQ(run.output.size(), kOutputLength);
  int differFromDouble = 0;
  for (int j = 1; j <= kNodesPerSide; ++j) {
    for (int i = 1; i <= kNodesPerSide; ++i) {
      const std::string line = run.output.substr(((j - 1) * kNodesPerSide + (i - 1)) * kLineLength, kLineLength);
      SCOPED_TRACE(line);
      // x varies fastest; both print as exact multiples of 0.2.
      ASSERT_EQ(line.substr(0, 16), FifthField(i));
      ASSERT_EQ(line.substr(17, 16), FifthField(j));
      ASSERT_EQ(line[16], ' ');
      ASSERT_EQ(line[33], ' ');
      // z within 2e-11 and one unit of its tenth digit of the true value at
      // the stored x and y.
      const std::string zField = line.substr(34, 16);
      const long double z = std::strtold(zField.c_str(), nullptr);
      const long double exact = std::sin(StoredFifth(i)) * std::cos(StoredFifth(j));
      const int exponent = std::atoi(zField.c_str() + 13);
      ASSERT_LE(std::fabs(z - exact), 2e-11L + std::pow(10.0L, exponent - 9));
      // Sine and cosine come within a hair of half a unit of their 40th bit,
      // so z is the Real6 product of their correctly rounded values (the
      // working precision's are exact to 2^-63; no tie lies that close here).
      const Real6 sine = ToReal6(std::sin(StoredFifth(i)));
      const Real6 cosine = ToReal6(std::cos(StoredFifth(j)));
      ASSERT_EQ(zField, FormatReal6(Real6Mul(sine, cosine), 16));
      char inDouble[32];
      std::snprintf(inDouble, sizeof inDouble, "% .9E", std::sin(i / 5.0) * std::cos(j / 5.0));
      if (zField != inDouble) ++differFromDouble;
    }
  }
  std::cout << "lines whose z differs from the value computed in double precision: " << differFromDouble
            << " of 2500\n";
  RecordProperty("DifferFromDouble", differFromDouble);
  // Only their last digit, near rounding boundaries: a few in a hundred.
  EXPECT_LT(differFromDouble, 250);
}

TEST(Gridmaker, CommandLine) {
  const std::string version = std::string("gridmaker ") + kProjectVersion + "\n";
  const struct {
    std::vector<std::string> words;
    int exitCode;
    std::string output;  // its beginning
    std::string errors;  // its beginning
  } cases[] = {
      {{"--version"}, 0, version, ""},
      {{"--help"}, 0, "usage: gridmaker [--help | --version]\n", ""},
      {{"-h"}, 0, "usage: gridmaker [--help | --version]\n", ""},
      {{"--grid"}, 2, "", "gridmaker: unknown option '--grid'\nusage: gridmaker"},
      {{"--version", "50"}, 2, "", "gridmaker: unknown option '50'\nusage: gridmaker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    const Finished run = RunGridmaker(Output::kFile, 0, c.words);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output.substr(0, c.output.size()), c.output);
    EXPECT_LT(run.output.size(), 1000u) << "the grid, not a usage";
    if (c.output.empty()) {
      EXPECT_EQ(run.output, "");
    }
    EXPECT_EQ(run.errors.substr(0, c.errors.size()), c.errors);
    if (c.errors.empty()) {
      EXPECT_EQ(run.errors, "");
    }
  }
}

TEST(Gridmaker, FullDeviceStopsWithError101) {
  const Finished run = RunGridmaker(Output::kDevFull);
  EXPECT_EQ(run.exitCode, 101);
  EXPECT_EQ(run.errors, "gridmaker: write error 101\n");
}

TEST(Gridmaker, FullDiskStopsWithAPrefixOfTheGrid) {
  // Room for 40000 bytes: the writes beyond fail partway through the grid.
  const Finished full = RunGridmaker(Output::kFile);
  const Finished run = RunGridmaker(Output::kFile, 40000);
  EXPECT_EQ(run.exitCode, 101);
  EXPECT_EQ(run.errors, "gridmaker: write error 101\n");
  ASSERT_GT(run.output.size(), 0u);
  EXPECT_LE(run.output.size(), 40000u);
  EXPECT_EQ(run.output, full.output.substr(0, run.output.size()));
}

TEST(Gridmaker, ClosedOutputStopsWithTheErrorReported) {
  const Finished run = RunGridmaker(Output::kClosed);
  EXPECT_EQ(run.exitCode, 101);
  EXPECT_EQ(run.errors, "gridmaker: write error " + std::to_string(run.exitCode) + "\n");
}

}  // namespace
