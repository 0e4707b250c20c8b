// isohost and isoliner on a real pseudo-terminal, the terminal's own events
// during the settings form: the job stopped and continued as from a shell,
// and a terminal smaller than the form, then resized.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "console/testing/terminal.h"
#include "isoliner/test/fault_harness.h"

namespace {

std::vector<std::string> HostOn(std::uint16_t segment) {
  return {Bin("isohost"), "--no-svg", "--segment", std::to_string(segment)};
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

TEST(FaultTerminal, StoppedInTheFormAndContinued) {
  AdoptOrphans();
  TempDir dir;
  PtyOptions options;
  options.workDir = dir.Path();
  const std::uint16_t segment = FreeSegmentNumber();
  PtyProgram shell(AsShellJob(HostOn(segment)), options);
  ASSERT_TRUE(shell.WaitForText("Execute : No")) << shell.Screen();
  shell.Settle();
  const std::string form = shell.Picture();

  const pid_t isoliner = ChildNamed(ChildNamed(shell.Pid(), "isohost"), "isoliner");
  ASSERT_GT(isoliner, 0);
  ASSERT_GT(shell.ForegroundGroup(), 0);
  kill(-shell.ForegroundGroup(), SIGTSTP);  // `kill -TSTP` to the job, as Ctrl-Z at a shell
  // isohost stops at once and the shell says so, perhaps still on the
  // alternate screen, which isoliner then leaves: what counts is isoliner.
  ASSERT_TRUE(WaitUntilStopped(shell, isoliner)) << shell.Screen();
  shell.Settle();
  EXPECT_EQ(shell.SettingsNow(), shell.SettingsAtStart()) << "the keyboard as it was while stopped";
  EXPECT_FALSE(shell.AlternateScreen());
  EXPECT_TRUE(shell.CursorVisible());

  shell.Type("\r");  // the shell's line, then fg
  WaitForAlternateScreen(shell);
  EXPECT_EQ(shell.Picture(), form) << shell.Screen();
  EXPECT_EQ(LocalModes(shell.SettingsNow()) & (ECHO | ICANON | ISIG), 0u) << "raw again";
  shell.Type("Y");
  EXPECT_TRUE(shell.WaitForText("Execute : Yes")) << shell.Screen();
  shell.Type("N\x1b");  // leaves the form, nothing run
  EXPECT_EQ(shell.Wait(), 0) << shell.Screen();
  EXPECT_EQ(shell.SettingsNow(), shell.SettingsAtStart());
  EXPECT_FALSE(SegmentExists(segment));
  EXPECT_EQ(dir.Names(), std::set<std::string>{"$ISOL$.CFG"});
  EXPECT_EQ(ProcessesLeftBehind(), std::vector<std::string>{});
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
