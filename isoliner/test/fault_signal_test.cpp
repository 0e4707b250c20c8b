// isohost and isoliner on a real pseudo-terminal, ended from outside: SIGTERM,
// SIGHUP and SIGINT sent to either program, Ctrl-C typed, and the terminal
// closed under them, in the settings form and in the middle of a long run.
// Whatever ends them: the terminal is put back as it was, the level files
// hold whole lines only, the settings file is whole, the host's segment is
// removed and no process is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/host_run.h"
#include "testing/terminal.h"

namespace {

// The longest grid the settings allow, 202 x 32767 nodes, flat but for a
// ridge of 9 that crosses every row once: the run writes a few segments a
// row into each of its two level files. Every second line starts with a
// blank, so that no two lines in a row have one shape: the reader takes its
// general path for every node, and the run takes seconds on any number of
// threads.
const TempDir& LongGrid() {
  static const TempDir dir;
  static const bool written = [] {
    std::ofstream out(dir / "long.dat", std::ios::binary);
    std::string row;
    for (int j = 1; j <= 32767; ++j) {
      row.clear();
      for (int i = 1; i <= 202; ++i) {
        if (i % 2 == 1) row += ' ';
        row += (i + j) % 202 == 0 ? "9\r\n" : "0\r\n";
      }
      out << row;
    }
    return out.good();
  }();
  EXPECT_TRUE(written);
  return dir;
}

std::string LongRunSettings() {
  return SettingsFile({{kInputFileLine, LongGrid() / "long.dat"},
                       {kOutputFileLine, "Long"},
                       {kGridsILine, "202"},
                       {kGridsJLine, "32767"},
                       {kMinimumLine, " 5.00000000000000E-0001"},
                       {kIncrementLine, " 4.00000000000000E+0000"},
                       {kNumberOfLinesLine, "2"}});
}

enum class Phase { kForm, kRun };
enum class Target { kHost, kIsoliner };

// The number on row 23 while the run shows 'J = n', or 0.
int RowNumber(const PtyProgram& program) {
  const std::string row = program.Row(23);
  return row.rfind("J = ", 0) == 0 ? std::atoi(row.c_str() + 4) : 0;
}

// Feeds the screen until the run has passed row, or the program ended;
// false when it did not get there within the time.
bool WaitForRunPast(PtyProgram& program, int row) {
  for (int waited = 0; waited < 20000; waited += 20) {
    if (RowNumber(program) > row) return true;
    program.WaitForText("\x01", 20);  // never shown: feeds the screen for 20 ms
  }
  return false;
}

// Feeds the screen until every one of files in dir is longer than bytes;
// false when they did not get there within the time.
bool WaitForFilesPast(PtyProgram& program, const TempDir& dir, const std::vector<std::string>& files,
                      long bytes) {
  for (int waited = 0; waited < 20000; waited += 20) {
    bool past = true;
    for (const std::string& name : files) {
      struct stat info;
      past = past && stat((dir / name).c_str(), &info) == 0 && info.st_size > bytes;
    }
    if (past) return true;
    program.WaitForText("\x01", 20);  // never shown: feeds the screen for 20 ms
  }
  return false;
}

pid_t IsolinerUnder(pid_t host) {
  for (int tries = 0; tries < 500; ++tries) {
    for (const ProcessInfo& child : ChildrenOf(host)) {
      if (child.description.find("isoliner") != std::string::npos) return child.pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

struct Interruption {
  const char* what;
  Phase phase;
  Target target;
  int signal;        // sent to target, or 0
  std::string keys;  // typed instead, when no signal is sent
  bool hangup;       // the terminal is closed instead
  std::vector<int> exitCodes;  // what isohost may end with
  std::string limit = "";      // a shell's ulimit that isoliner starts under
};

std::vector<Interruption> Interruptions() {
  // isohost passes TERM, HUP and INT on to isoliner and ends with its code;
  // isoliner ends by TERM and HUP (their default, after putting the terminal
  // back) and takes INT for the STOP key (255).
  const std::vector<int> term = {128 + SIGTERM};
  const std::vector<int> hup = {128 + SIGHUP};
  const std::vector<int> stop = {255};
  const std::vector<int> quit = {128 + SIGQUIT};
  // A closed terminal: the hang-up signal, or the end of the keyboard (the
  // STOP key's end) or a screen that cannot be written (101), whichever
  // isoliner meets first.
  const std::vector<int> closed = {128 + SIGHUP, 255, 101};
  std::vector<Interruption> cases;
  for (const Phase phase : {Phase::kForm, Phase::kRun}) {
    const bool form = phase == Phase::kForm;
    const auto add = [&](const char* what, Target target, int signal, std::string keys, bool hangup,
                         std::vector<int> codes) {
      cases.push_back({what, phase, target, signal, std::move(keys), hangup, std::move(codes)});
    };
    add(form ? "SIGTERM to isohost in the form" : "SIGTERM to isohost in the run", Target::kHost, SIGTERM, "",
        false, term);
    add(form ? "SIGHUP to isohost in the form" : "SIGHUP to isohost in the run", Target::kHost, SIGHUP, "", false,
        hup);
    add(form ? "SIGINT to isohost in the form" : "SIGINT to isohost in the run", Target::kHost, SIGINT, "", false,
        stop);
    add(form ? "SIGTERM to isoliner in the form" : "SIGTERM to isoliner in the run", Target::kIsoliner, SIGTERM,
        "", false, term);
    add(form ? "SIGHUP to isoliner in the form" : "SIGHUP to isoliner in the run", Target::kIsoliner, SIGHUP, "",
        false, hup);
    add(form ? "SIGINT to isoliner in the form" : "SIGINT to isoliner in the run", Target::kIsoliner, SIGINT, "",
        false, stop);
    add(form ? "SIGQUIT to isohost in the form" : "SIGQUIT to isohost in the run", Target::kHost, SIGQUIT, "",
        false, quit);
    add(form ? "SIGQUIT to isoliner in the form" : "SIGQUIT to isoliner in the run", Target::kIsoliner, SIGQUIT,
        "", false, quit);
    add(form ? "SIGUSR1 to isoliner in the form" : "SIGUSR1 to isoliner in the run", Target::kIsoliner, SIGUSR1,
        "", false, {128 + SIGUSR1});
    add(form ? "Ctrl-C typed in the form" : "Ctrl-C typed in the run", Target::kIsoliner, 0, "\x03", false, stop);
    add(form ? "the terminal closed in the form" : "the terminal closed in the run", Target::kHost, 0, "", true,
        closed);
  }
  // More typed ahead than the keyboard buffer holds, Ctrl-C last.
  cases.push_back({"300 bytes typed ahead, then Ctrl-C, in the run", Phase::kRun, Target::kIsoliner, 0,
                   std::string(300, 'x') + "\x03", false, stop});
  // A file size limit met in the middle of the run, SIGXFSZ at its default:
  // the kernel writes what fits, then the signal ends isoliner.
  cases.push_back({"a file size limit reached in the run", Phase::kRun, Target::kIsoliner, 0, "", false,
                   {128 + SIGXFSZ}, "ulimit -f 20000"});
  return cases;
}

TEST(FaultSignal, EveryInterruptionLeavesNothingBroken) {
  AdoptOrphans();
  const std::string settings = LongRunSettings();
  for (const Interruption& c : Interruptions()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("$ISOL$.CFG", settings);
    const std::uint16_t segment = FreeSegmentNumber();
    PtyOptions options;
    options.workDir = dir.Path();
    std::vector<std::string> command = {BinPath("isohost"), "--no-svg", "--segment", std::to_string(segment)};
    if (!c.limit.empty()) {
      command.insert(command.end(), {"--", "/bin/sh", "-c", c.limit + "; exec \"$0\" \"$@\"", BinPath("isoliner"),
                                     "0", "{segment}"});
    }
    PtyProgram host(command, options);
    ASSERT_TRUE(host.WaitForText("Execute : No")) << host.Screen();
    const pid_t isoliner = IsolinerUnder(host.Pid());
    ASSERT_GT(isoliner, 0);
    ASSERT_TRUE(SegmentExists(segment));
    if (c.phase == Phase::kRun) {
      host.Type("Y\r");
      ASSERT_TRUE(WaitForRunPast(host, 100)) << host.Screen();
      // A level file makes its first write after 32 KiB and the later ones
      // after more: the run is ended once more than the first has gone out.
      ASSERT_TRUE(WaitForFilesPast(host, dir, {"Long01.DAT", "Long02.DAT"}, 32 * 1024)) << host.Screen();
    }

    // Where the run was when it was ended: well under way, far from its end.
    const int rowReached = RowNumber(host);
    if (c.phase == Phase::kRun) {
      EXPECT_LT(rowReached, 32767);
    }
    if (c.hangup) {
      host.Hangup();
    } else if (c.signal == 0) {
      host.Type(c.keys);
    } else if (c.target == Target::kHost) {
      host.Signal(c.signal);
    } else {
      kill(isoliner, c.signal);
    }
    const int code = host.Wait(20000);
    EXPECT_NE(std::find(c.exitCodes.begin(), c.exitCodes.end(), code), c.exitCodes.end())
        << "isohost ended with " << code << "\n"
        << host.Screen();
    if (!c.hangup) {
      EXPECT_EQ(host.SettingsNow(), host.SettingsAtStart()) << "the keyboard is put back";
      EXPECT_FALSE(host.AlternateScreen()) << "the screen is put back";
      EXPECT_TRUE(host.CursorVisible());
    }
    EXPECT_FALSE(SegmentExists(segment)) << "the segment is removed";
    EXPECT_EQ(ProcessesLeftBehind(), std::vector<std::string>{});
    EXPECT_EQ(dir.Read("$ISOL$.CFG"), settings) << "the settings file is whole";

    std::set<std::string> made = dir.Names();
    made.erase("$ISOL$.CFG");
    if (c.phase == Phase::kForm) {
      EXPECT_EQ(made, std::set<std::string>{}) << "nothing is written before the form is left";
    } else {
      EXPECT_EQ(made, (std::set<std::string>{"Long01.DAT", "Long02.DAT"}));
    }
    for (const std::string& name : made) {
      // Also the file that met a size limit, which the kernel may have
      // written in part: the end cuts it back to its last whole line.
      const std::string file = dir.Read(name);
      EXPECT_EQ(LevelFileDamage(file), "") << name;
      // More than a buffer's worth has gone out in whole lines before the end.
      EXPECT_GT(file.size(), 32u * 1024u) << name;
    }
  }
}

}  // namespace
