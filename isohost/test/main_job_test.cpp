// The README's main job, tools/run.sh, on the programs of this build: typed on
// a terminal and scripted on a pipe, each from an empty working folder to the
// level files and the plot; and from a copy of the sources, where it builds
// the programs itself, and the install after it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/terminal.h"
#include "testing/testing.h"

namespace {

namespace fs = std::filesystem;

const std::string kRunScript = std::string(TEST_SOURCE_DIR) + "/../../tools/run.sh";

class MainJob : public ::testing::Test {
 protected:
  PtyOptions Options() const {
    PtyOptions options;
    options.env = {"ISOLINER_BIN=" + std::string(TEST_BIN_DIR), "ISOLINER_WORK=" + work_.Path()};
    return options;
  }

  // Nine level files of the sample, each headed by its level, and a plot
  // that a real SVG renderer draws.
  void ExpectLevelFilesAndPlot() const {
    for (int r = 1; r <= 9; ++r) {
      const fs::path file = work_ / ("Level0" + std::to_string(r) + ".DAT");
      SCOPED_TRACE(file.string());
      ASSERT_TRUE(fs::exists(file));
      EXPECT_GT(fs::file_size(file), 18u);  // more than the level line: the surface crosses every level
    }
    std::ifstream first(work_ / "Level01.DAT", std::ios::binary);
    std::string line;
    std::getline(first, line);
    EXPECT_EQ(line, "-8.0000000E-0001\r");
    const fs::path svg = work_ / "contours.svg";
    ASSERT_TRUE(fs::exists(svg));
    const std::string render =
        "rsvg-convert -o '" + (work_ / "plot.png") + "' '" + svg.string() + "'";
    EXPECT_EQ(std::system(render.c_str()), 0);
    EXPECT_GT(fs::file_size(work_ / "plot.png"), 1000u);
  }

  TempDir work_;
};

// The key hint stands on the screen until Return opens the form over it,
// and is not said again after the run.
TEST_F(MainJob, TypedOnATerminalRunsToThePlot) {
  PtyProgram job({"/bin/bash", kRunScript}, Options());
  ASSERT_TRUE(job.WaitForText("Press Return to open the form.", 20000)) << job.Screen();
  EXPECT_NE(job.Screen().find("On the form the cursor stands on Execute: press Y, then Return, to run;"),
            std::string::npos)
      << job.Screen();
  EXPECT_EQ(job.Screen().find("Execute : No"), std::string::npos) << job.Screen();
  job.Type("\r");
  ASSERT_TRUE(job.WaitForText("Execute : No", 20000)) << job.Screen();
  EXPECT_EQ(job.Text(1, 3, 24), "Input file  : Sample.dat");
  job.Type("Y");
  ASSERT_TRUE(job.WaitForText("Execute : Yes")) << job.Screen();
  job.Type("\r");
  ASSERT_TRUE(job.WaitForText("The plot is in", 20000)) << job.Screen();
  EXPECT_EQ(job.Wait(20000), 0);
  EXPECT_EQ(job.SettingsNow(), job.SettingsAtStart());
  const std::string& output = job.Output();
  const std::size_t hint = output.find("press Y, then Return");
  EXPECT_EQ(output.find("press Y, then Return", hint + 1), std::string::npos) << output;
  ExpectLevelFilesAndPlot();
}

// Off a terminal the form's screen goes to a file of its own: standard
// output holds the words alone.
TEST_F(MainJob, ScriptedOnAPipeRunsToThePlot) {
  const PipedRun run = RunPiped({"/bin/bash", kRunScript}, "Y\r", Options(), 30000);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("The plot is in " + (work_ / "contours.svg")), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("X axis: 0.2 to 10\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
  EXPECT_NE(ReadAll(work_ / "screen.txt").find("\x1b[?1049h"), std::string::npos);
  ExpectLevelFilesAndPlot();
}

// What a new user does: the files of a clone in a folder only its owner may
// enter, the main job scripted (so the build of every program with it),
// then the install.
TEST(MainJobFromAClone, BuildsRunsAndInstalls) {
  const std::string source = std::string(TEST_SOURCE_DIR) + "/../..";
  if (std::system(("git -C " + Quoted(source) + " rev-parse --is-inside-work-tree >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "the sources are no git checkout";
  }
  TempDir home;
  ASSERT_EQ(chmod(home.Path().c_str(), 0700), 0);
  const std::string clone = home / "isoliner";
  // Every file git has or would take (the working tree's edits with them),
  // nothing it ignores: no build folder, no work/.
  const std::string copy = "mkdir " + Quoted(clone) + " && cd " + Quoted(source) +
                           " && git ls-files -z --cached --others --exclude-standard |"
                           " tar --null --ignore-failed-read -T - -cf - | tar -x -C " + Quoted(clone);
  ASSERT_EQ(std::system(copy.c_str()), 0);
  ASSERT_FALSE(fs::exists(clone + "/build"));

  PtyOptions options;
  options.workDir = clone;
  const PipedRun run = RunPiped({"/usr/bin/env", "-u", "ISOLINER_BIN", "-u", "ISOLINER_WORK", "JOBS=4",
                                 "/bin/bash", "tools/run.sh"},
                                "Y\r", options, 400000);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("The plot is in " + clone + "/work/contours.svg"), std::string::npos) << run.output;
  // It ends with what to do next: isocontour on a grid, the install.
  EXPECT_NE(run.output.find(clone + "/build/bin/isocontour Sample.dat --svg sample.svg"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("cmake --install " + clone + "/build --prefix ~/.local"), std::string::npos)
      << run.output;
  EXPECT_EQ(access((clone + "/build/bin/isocontour").c_str(), X_OK), 0);

  const std::string prefix = home / "installed";
  const PipedRun install =
      RunPiped({"/usr/bin/env", "cmake", "--install", clone + "/build", "--prefix", prefix}, "", options, 60000);
  ASSERT_EQ(install.exitCode, 0) << install.output;
  for (const char* program : {"isoliner", "isohost", "gridmaker", "isocontour"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(access((prefix + "/bin/" + program).c_str(), X_OK), 0);
    EXPECT_TRUE(fs::is_regular_file(prefix + "/share/man/man1/" + program + ".1"));
  }
  EXPECT_TRUE(fs::is_regular_file(prefix + "/lib/isoliner/isocontour-gdal.so"));
  // The installed isocontour runs the installed isoliner and renders PNG
  // through the installed module (librsvg lives there), the build removed.
  fs::remove_all(clone + "/build");
  PtyOptions inWork;
  inWork.workDir = clone + "/work";
  const PipedRun png =
      RunPiped({prefix + "/bin/isocontour", "Sample.dat", "--png", "sample.png", "-q"}, "", inWork, 60000);
  EXPECT_EQ(png.exitCode, 0) << png.output;
  EXPECT_EQ(ReadAll(clone + "/work/sample.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(MainJob, EscapeLeavesWithoutARunAndKeepsTheSettings) {
  const PipedRun run = RunPiped({"/bin/bash", kRunScript}, "\x1b", Options(), 30000);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(work_ / "Level01.DAT"));
  EXPECT_FALSE(fs::exists(work_ / "contours.svg"));
  EXPECT_EQ(run.output.find("The plot is in"), std::string::npos);
  std::ifstream settings(work_ / "$ISOL$.CFG", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("Sample.dat\r\nLevel\r\n3\r\n", 0), 0u) << text;
}

}  // namespace
