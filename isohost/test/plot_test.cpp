#include "isohost/plot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(AxisTicksTest, NiceSteps) {
  const struct {
    double lo, hi;
    int count;
    double step;
    std::vector<double> ticks;
  } cases[] = {
      {1, 2, 6, 0.2, {1, 1.2, 1.4, 1.6, 1.8, 2}},
      {0, 100, 5, 20, {0, 20, 40, 60, 80, 100}},
      {2, 1, 2, 0.5, {1, 1.5, 2}},  // a reversed axis gets the same ticks
      {-0.8, 0.8, 4, 0.5, {-0.5, 0, 0.5}},
      {0.2, 10, 6, 2, {2, 4, 6, 8, 10}},
      {-32768, 32768, 4, 20000, {-20000, 0, 20000}},
      {3, 3, 5, 0, {3}},  // no range: one tick
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " to " << c.hi);
    double step = -1;
    const std::vector<double> ticks = AxisTicks(c.lo, c.hi, c.count, step);
    EXPECT_DOUBLE_EQ(step, c.step);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12);
  }
}

TEST(AxisTicksTest, Labels) {
  const struct {
    double value, step;
    const char* label;
  } cases[] = {
      {1.2000000000000002, 0.2, "1.2"},
      {0.05, 0.05, "0.05"},
      {250, 50, "250"},
      {-0.0, 1, "0"},
      {5.551115123125783e-17, 0.1, "0.0"},  // a sum that missed zero
      {2e10, 1e10, "2e+10"},
      {3, 0, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TickLabel(c.value, c.step), c.label);
  }
}

TEST(LevelColourTest, BlueToRed) {
  EXPECT_EQ(LevelColour(0, 1), "#1f1fcc");
  EXPECT_EQ(LevelColour(0, 5), "#1f1fcc");
  EXPECT_EQ(LevelColour(2, 5), "#1fcc1f");
  EXPECT_EQ(LevelColour(4, 5), "#cc1f1f");
}

// Runs each test in a fresh folder, the current one while it runs.
class PlotTest : public testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/isohost-plot-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(folder), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(previous_), 0);
    std::system(("rm -rf " + folder_).c_str());
  }
  static void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static int Run(const std::string& command) { return std::system((command + " 2>&1").c_str()); }

  std::string folder_;
  char previous_[4096];
};

FileRecord File(int entry, const std::string& name) {
  FileRecord f;
  f.entry = entry;
  f.name = name;
  f.added = true;
  return f;
}

// The registration isoliner makes for the five-line grid: two nodes a row,
// two rows, origin 0, steps 1, the default frame settings.
Registration WorkedExample() {
  Registration r;
  r.count = 1;
  r.files = {File(1, "Output01.DAT")};
  r.xAxis = {true, 1, 2, 1, 1};
  r.yAxis = {true, 1, 2, 1, 1};
  r.frame = {true, 1, 200, 200, 40, 40};
  return r;
}

const char kWorkedExampleFile[] =
    " 1.0000000E+0000\r\n"
    " 1.7500000E+0000  1.2500000E+0000  1.2500000E+0000  1.2500000E+0000 \r\n"
    " 2.0000000E+0000  1.2500000E+0000  1.7500000E+0000  1.2500000E+0000 \r\n"
    " 1.0000000E+0000  1.2500000E+0000  1.2500000E+0000  1.2500000E+0000 \r\n";

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t a = text.find(from);
  if (a == std::string::npos) return "";
  const std::size_t b = text.find(to, a + from.size());
  return b == std::string::npos ? "" : text.substr(a, b + to.size() - a);
}

TEST_F(PlotTest, WorkedExample) {
  WriteFile("Output01.DAT", kWorkedExampleFile);
  std::ostringstream svg;
  const PlotResult result = WritePlot(WorkedExample(), svg);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.segments, 3u);
  EXPECT_EQ(result.paths, 1u);
  EXPECT_TRUE(result.problems.empty());
  const std::string text = svg.str();
  // The frame: 40 x 40 drawn 600 pixels wide, so 15 pixels a host unit; its
  // origin of 200 would be 3000 pixels and is shortened to 300.
  EXPECT_NE(text.find("<rect x=\"300\" y=\"300\" width=\"600\" height=\"600\"/>"), std::string::npos);
  // The three segments at y = 1.25 from x = 1 to 2 are one straight stroke
  // across the frame, a quarter of its height above the bottom.
  EXPECT_EQ(Between(text, "<g id=\"level1\"", "</g>"),
            "<g id=\"level1\" stroke=\"#1f1fcc\">\n<path d=\"M300 750l600 0\"/>\n</g>");
  EXPECT_NE(text.find(">1.0000000E+0000 <tspan fill=\"#777\">Output01.DAT</tspan>"), std::string::npos);
  EXPECT_NE(text.find("text-anchor=\"middle\">1.4</text>"), std::string::npos);
  EXPECT_NE(text.find("frame at (200, 200), size 40 x 40; x from 1 to 2, y from 1 to 2"), std::string::npos);

  // rsvg-convert refuses anything that is not well-formed XML.
  WriteFile("plot.svg", text);
  EXPECT_EQ(Run("rsvg-convert plot.svg -o plot.png"), 0);
}

TEST_F(PlotTest, WithoutAxesOrFrameTheDataDecides) {
  WriteFile("A01.DAT", "5\r\n-4 10 6 30\r\n");
  Registration r;
  r.count = 1;
  r.files = {File(1, "A01.DAT")};
  std::ostringstream svg;
  WritePlot(r, svg);
  const std::string text = svg.str();
  EXPECT_NE(text.find("x axis not registered: the data's range"), std::string::npos);
  EXPECT_NE(text.find("frame not registered: a frame of 800 x 600 at (100, 60) instead"), std::string::npos);
  EXPECT_NE(text.find("x from -4 to 6, y from 10 to 30"), std::string::npos);
  // 800 x 600 drawn 600 wide: origin (75, 45), 600 x 450. The one segment
  // runs corner to corner, bottom left to top right.
  EXPECT_NE(text.find("<rect x=\"75\" y=\"45\" width=\"600\" height=\"450\"/>"), std::string::npos);
  EXPECT_NE(text.find("<path d=\"M75 495l600-450\"/>"), std::string::npos);
}

TEST_F(PlotTest, UnreadableAndDamagedFilesAreNamed) {
  WriteFile("B01.DAT", "1\r\n0 0 1 1\r\nnot a segment\r\n");
  Registration r = WorkedExample();
  r.count = 2;
  r.files = {File(1, "B01.DAT"), File(2, "B<02>&.DAT")};
  std::ostringstream svg;
  const PlotResult result = WritePlot(r, svg);
  ASSERT_EQ(result.problems.size(), 2u);
  EXPECT_EQ(result.problems[0], "B01.DAT: 1 lines that are not segments, passed over");
  EXPECT_EQ(result.problems[1], "B<02>&.DAT: No such file or directory");
  EXPECT_NE(svg.str().find("(not readable) <tspan fill=\"#777\">B&lt;02&gt;&amp;.DAT</tspan>"),
            std::string::npos);
  WriteFile("plot.svg", svg.str());
  EXPECT_EQ(Run("rsvg-convert plot.svg -o plot.png"), 0);
}

// Twenty levels of a smooth surface, z = x^2 + y^2 on [-10, 10]^2: each level
// a circle of many short segments, in shuffled order and directions as the
// cells of a grid would give them. Each comes out as one closed path, and
// the plot stays a small fraction of the level files' size.
TEST_F(PlotTest, LargeSmoothGridRendersAsFewPaths) {
  constexpr int kLevels = 20, kSegments = 20000;
  Registration r;
  r.count = kLevels;
  r.xAxis = {true, -10, 10, 1, 1};
  r.yAxis = {true, -10, 10, 1, 1};
  r.frame = {true, 1, 100, 100, 2000, 2000};
  std::size_t inputBytes = 0;
  std::mt19937 random(7);
  for (int level = 1; level <= kLevels; ++level) {
    const double radius = 0.45 * level;
    std::vector<std::string> lines;
    char line[96];
    auto point = [&](int i) {
      const double a = 2 * M_PI * (i % kSegments) / kSegments;
      return std::pair{radius * std::cos(a), radius * std::sin(a)};
    };
    for (int i = 0; i < kSegments; ++i) {
      auto [x1, y1] = point(i);
      auto [x2, y2] = point(i + 1);
      if (random() % 2) std::swap(x1, x2), std::swap(y1, y2);
      std::snprintf(line, sizeof line, "% .7E % .7E % .7E % .7E \r\n", x1, y1, x2, y2);
      lines.push_back(line);
    }
    std::shuffle(lines.begin(), lines.end(), random);
    std::string bytes = std::to_string(radius * radius) + "\r\n";
    for (const std::string& l : lines) bytes += l;
    char name[16];
    std::snprintf(name, sizeof name, "C%02d.DAT", level);
    WriteFile(name, bytes);
    inputBytes += bytes.size();
    r.files.push_back(File(level, name));
  }
  std::ofstream out("plot.svg");
  const PlotResult result = WritePlot(r, out);
  out.close();
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.segments, static_cast<std::size_t>(kLevels * kSegments));
  EXPECT_EQ(result.paths, static_cast<std::size_t>(kLevels));
  std::ifstream in("plot.svg", std::ios::ate);
  const auto svgBytes = static_cast<std::size_t>(in.tellg());
  EXPECT_LT(svgBytes * 10, inputBytes) << svgBytes << " bytes of SVG for " << inputBytes << " of segments";
  EXPECT_EQ(Run("rsvg-convert plot.svg -o plot.png"), 0);
  std::ifstream png("plot.png", std::ios::binary);
  char signature[8] = {};
  png.read(signature, 8);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}

}  // namespace
