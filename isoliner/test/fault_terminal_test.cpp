// isohost and isoliner on a real pseudo-terminal, the terminal's own events
// during the settings form: the job stopped and continued as from a shell,
// and a terminal smaller than the form, then resized.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/host_run.h"
#include "testing/terminal.h"

namespace {

std::vector<std::string> HostOn(std::uint16_t segment) {
  return {BinPath("isohost"), "--no-svg", "--segment", std::to_string(segment)};
}

// The local modes of the terminal as `stty -g` gives them (its fourth word).
unsigned long LocalModes(const std::string& settings) {
  std::size_t at = 0;
  for (int word = 0; word < 3 && at != std::string::npos; ++word) at = settings.find(':', at + 1);
  return at == std::string::npos ? 0 : std::strtoul(settings.c_str() + at + 1, nullptr, 16);
}

// Feeds the screen until the alternate screen is in use again.
void WaitForAlternateScreen(PtyProgram& program) {
  for (int waited = 0; waited < 10000 && !program.AlternateScreen(); waited += 20) {
    program.WaitForText("\x01", 20);  // never shown: feeds the screen for 20 ms
  }
  program.Settle();
}

// The one process below parent whose command line holds name, or -1.
pid_t ChildNamed(pid_t parent, const std::string& name) {
  for (int tries = 0; tries < 500; ++tries) {
    for (const ProcessInfo& child : ChildrenOf(parent)) {
      if (child.description.find(name) != std::string::npos) return child.pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Feeds the screen until process pid is stopped; false after 10 s.
bool WaitUntilStopped(PtyProgram& program, pid_t pid) {
  for (int waited = 0; waited < 10000; waited += 20) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && line.compare(close + 1, 3, " T ") == 0) return true;
    program.WaitForText("\x01", 20);  // never shown: feeds the screen for 20 ms
  }
  return false;
}

// The form as a terminal of 80 x 25 shows it from the start.
std::string FormPicture() {
  TempDir dir;
  PtyOptions options;
  options.workDir = dir.Path();
  const std::uint16_t segment = FreeSegmentNumber();
  PtyProgram host(HostOn(segment), options);
  EXPECT_TRUE(host.WaitForText("Execute : No")) << host.Screen();
  host.Settle();
  const std::string picture = host.Picture();
  host.Type("\x03");
  EXPECT_EQ(host.Wait(), 255);
  return picture;
}

// A grid of 4 x 3 nodes and the settings of a run over it that writes and
// registers two level files.
void PrepareSmallRun(const TempDir& dir) {
  WriteGrid(dir / "grid.dat", 4, 3, [](int i, int j) { return i * j; });
  dir.Write("$ISOL$.CFG", SettingsFile({{kInputFileLine, "grid.dat"},
                                        {kOutputFileLine, "Out"},
                                        {kGridsILine, "4"},
                                        {kGridsJLine, "3"},
                                        {kMinimumLine, " 1.50000000000000E+0000"},
                                        {kIncrementLine, " 4.00000000000000E+0000"},
                                        {kNumberOfLinesLine, "2"}}));
}

// What a run leaves: isohost's words from the child's end on, the segment
// as the run left it and every file of the folder.
struct RunResult {
  std::string report;
  std::string segment;
  std::map<std::string, std::string> files;
};

RunResult ResultOf(const PtyProgram& program, const TempDir& dir, const TempDir& dumpDir) {
  RunResult result;
  const std::string& output = program.Output();
  const std::size_t from = output.rfind("isoliner ended with exit code");
  result.report = from == std::string::npos ? output : output.substr(from);
  result.segment = dumpDir.Read("segment");
  for (const std::string& name : dir.Names()) result.files[name] = dir.Read(name);
  return result;
}

std::vector<std::string> DumpingHost(std::uint16_t segment, const TempDir& dumpDir) {
  std::vector<std::string> command = HostOn(segment);
  command.insert(command.end(), {"--dump", dumpDir / "segment"});
  return command;
}

// The small run on a terminal, nothing in its way.
RunResult UninterruptedRun() {
  TempDir dir;
  TempDir dumpDir;
  PrepareSmallRun(dir);
  PtyOptions options;
  options.workDir = dir.Path();
  PtyProgram host(DumpingHost(FreeSegmentNumber(), dumpDir), options);
  EXPECT_TRUE(host.WaitForText("Execute : No")) << host.Screen();
  host.Settle();
  host.Type("Y\r");
  EXPECT_EQ(host.Wait(), 0) << host.Screen();
  return ResultOf(host, dir, dumpDir);
}

// The job stopped in the form from outside, as a shell user stops it, then
// continued with `fg` and run to its end. The shell that started it must
// see it stopped (isohost follows its child) and get the terminal back; the
// form, continued, must be as it was and the run must end as one that was
// never stopped.
TEST(FaultTerminal, StoppedInTheFormAndContinued) {
  AdoptOrphans();
  const RunResult uninterrupted = UninterruptedRun();
  ASSERT_EQ(uninterrupted.files.count("Out02.DAT"), 1u) << uninterrupted.report;
  const struct {
    const char* what;
    bool toJob;  // the signal to the job's process group, else to isoliner alone
    // isoliner sees SIGTSTP and puts the terminal back first; SIGSTOP it
    // cannot see, and isohost puts the terminal back for it.
    int signal;
  } cases[] = {
      {"kill -TSTP to the job, as Ctrl-Z at a shell", true, SIGTSTP},
      {"kill -STOP to isoliner alone", false, SIGSTOP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir dumpDir;
    PrepareSmallRun(dir);
    PtyOptions options;
    options.workDir = dir.Path();
    const std::uint16_t segment = FreeSegmentNumber();
    PtyProgram shell(AsShellJob(DumpingHost(segment, dumpDir)), options);
    ASSERT_TRUE(shell.WaitForText("Execute : No")) << shell.Screen();
    shell.Settle();
    const std::string form = shell.Picture();

    const pid_t isohost = ChildNamed(shell.Pid(), "isohost");
    const pid_t isoliner = ChildNamed(isohost, "isoliner");
    ASSERT_GT(isoliner, 0);
    const int job = shell.ForegroundGroup();
    ASSERT_GT(job, 0);
    kill(c.toJob ? -job : isoliner, c.signal);
    ASSERT_TRUE(shell.WaitForText(" stopped 148")) << shell.Screen();
    shell.Settle();
    EXPECT_TRUE(WaitUntilStopped(shell, isohost));
    EXPECT_EQ(shell.ForegroundGroup(), shell.Pid()) << "the shell has the terminal back";
    EXPECT_NE(shell.Screen().find(" stopped 148"), std::string::npos)
        << "the shell's line on the normal screen\n"
        << shell.Screen();
    EXPECT_FALSE(shell.AlternateScreen());
    EXPECT_TRUE(shell.CursorVisible());
    EXPECT_EQ(shell.SettingsNow(), shell.SettingsAtStart()) << "the keyboard as it was while stopped";

    shell.Type("\n");  // the shell's line, then fg
    WaitForAlternateScreen(shell);
    EXPECT_EQ(shell.Picture(), form) << shell.Screen();
    EXPECT_EQ(LocalModes(shell.SettingsNow()) & (ECHO | ICANON | ISIG), 0u) << "raw again";
    shell.Type("Y");
    EXPECT_TRUE(shell.WaitForText("Execute : Yes")) << shell.Screen();
    shell.Type("\r");
    EXPECT_EQ(shell.Wait(), 0) << shell.Screen();
    EXPECT_EQ(shell.SettingsNow(), shell.SettingsAtStart());
    const RunResult result = ResultOf(shell, dir, dumpDir);
    EXPECT_EQ(result.report, uninterrupted.report);
    EXPECT_TRUE(result.segment == uninterrupted.segment) << "the segment as an uninterrupted run leaves it";
    EXPECT_EQ(result.files, uninterrupted.files);
    EXPECT_FALSE(SegmentExists(segment));
    EXPECT_EQ(ProcessesLeftBehind(), std::vector<std::string>{});
  }
}

TEST(FaultTerminal, TooSmallATerminalShowsItsSizeUntilTheFormFits) {
  AdoptOrphans();
  const std::string form = FormPicture();
  TempDir dir;
  PtyOptions options;
  options.workDir = dir.Path();
  options.columns = 60;
  options.rows = 20;
  const std::uint16_t segment = FreeSegmentNumber();
  PtyProgram host(HostOn(segment), options);
  ASSERT_TRUE(host.WaitForText("This terminal is 60 x 20.")) << host.Screen();
  host.Settle();
  EXPECT_EQ(host.Screen().find("Execute"), std::string::npos) << "no part of the form\n" << host.Screen();
  host.Type("Y\r");  // ignored while the form cannot be shown
  host.Settle();
  host.Resize(79, 30);
  ASSERT_TRUE(host.WaitForText("This terminal is 79 x 30.")) << host.Screen();

  host.Resize(80, 25);
  ASSERT_TRUE(host.WaitForText("Execute : No")) << host.Screen();
  host.Settle();
  EXPECT_EQ(host.Picture(), form) << host.Screen();

  // One row less still holds the form, which draws on rows 1 to 23 only:
  // the common terminal of 80 x 24 shows it as before.
  host.Resize(80, 24);
  host.Settle(300);
  EXPECT_EQ(host.Screen().find("This terminal"), std::string::npos) << host.Screen();
  EXPECT_EQ(host.Text(1, 23, 12), "Execute : No");
  // Smaller again in the form, then large enough again.
  host.Resize(80, 22);
  ASSERT_TRUE(host.WaitForText("This terminal is 80 x 22.")) << host.Screen();
  host.Resize(80, 25);
  ASSERT_TRUE(host.WaitForText("Execute : No")) << host.Screen();
  host.Settle();
  EXPECT_EQ(host.Picture(), form) << host.Screen();

  host.Type("\x03");
  EXPECT_EQ(host.Wait(), 255);
  EXPECT_EQ(host.SettingsNow(), host.SettingsAtStart());
  EXPECT_FALSE(host.AlternateScreen());
  EXPECT_FALSE(SegmentExists(segment));
  EXPECT_EQ(dir.Names(), std::set<std::string>{}) << "nothing saved: the keys typed meanwhile were dropped";
  EXPECT_EQ(ProcessesLeftBehind(), std::vector<std::string>{});
}

// Wide enough but too short: the form starts to draw, and the notice takes
// its place at the first row beyond the terminal's last.
TEST(FaultTerminal, FormReachingBeyondTheLastRowShowsTheNotice) {
  AdoptOrphans();
  const std::string form = FormPicture();
  TempDir dir;
  PtyOptions options;
  options.workDir = dir.Path();
  options.rows = 20;
  const std::uint16_t segment = FreeSegmentNumber();
  PtyProgram host(HostOn(segment), options);
  ASSERT_TRUE(host.WaitForText("This terminal is 80 x 20.")) << host.Screen();
  host.Settle();
  EXPECT_EQ(host.Screen().find("Execute"), std::string::npos) << host.Screen();
  host.Resize(80, 25);
  ASSERT_TRUE(host.WaitForText("Execute : No")) << host.Screen();
  host.Settle();
  EXPECT_EQ(host.Picture(), form) << host.Screen();
  host.Type("\x03");
  EXPECT_EQ(host.Wait(), 255);
  EXPECT_FALSE(SegmentExists(segment));
  EXPECT_EQ(ProcessesLeftBehind(), std::vector<std::string>{});
}

}  // namespace
