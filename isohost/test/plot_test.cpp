#include "isohost/plot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/plot_svg.h"
#include "testing/testing.h"

namespace {

TEST(LevelValueTextsTest, ShortestThatKeepsNeighboursApart) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> texts;
  } cases[] = {
      {"the sample's levels", {"-8.0000000E-0001", "-2.0000000E-0001", " 0.0000000E+0000", " 2.0000000E-0001"},
       {"-0.8", "-0.2", "0", "0.2"}},
      {"a small value alone", {" 1.0000000E-0005"}, {"1e-05"}},
      {"two digits where one would round to the middle", {"-9.5000000E-0001", "-8.5000000E-0001"},
       {"-0.95", "-0.85"}},
      {"thirds: rounded by no more than a hundredth of their gap",
       {" 3.3333333E-0001", " 6.6666667E-0001", " 1.0000000E+0000"}, {"0.33", "0.67", "1"}},
      {"levels close together keep every digit", {" 1.0000001E+0000", " 1.0000002E+0000"},
       {"1.0000001", "1.0000002"}},
      {"in any order", {" 3.0000000E+0000", " 1.0000000E+0000", " 2.5000000E+0000"}, {"3", "1", "2.5"}},
      {"hand-written", {"5", "0.1", "1e3"}, {"5", "0.1", "1000"}},
      {"whole numbers without an exponent", {" 1.0000000E+0002", " 1.5000000E+0002", " 2.0000000E+0002"},
       {"100", "150", "200"}},
      {"large ones rounded to their significant digits", {" 1.2500000E+0005", " 1.2600000E+0005"},
       {"125000", "126000"}},
      {"beyond 10^15 with an exponent", {" 1.0000000E+0020", " 3.0000000E+0020"}, {"1e+20", "3e+20"}},
      {"not a number", {"level five", "", "1 2"}, {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::optional<double>> values;
    std::vector<int> digits;
    for (const std::string& line : c.lines) {
      int d = 0;
      std::string trimmed = line;
      trimmed.erase(0, trimmed.find_first_not_of(' '));
      values.push_back(LevelValue(trimmed, d));
      digits.push_back(d);
    }
    EXPECT_EQ(LevelValueTexts(values, digits), c.texts);
  }
}

// Runs each test in a fresh folder, the current one while it runs.
class PlotTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }
  static void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static int Run(const std::string& command) { return std::system((command + " 2>&1").c_str()); }

  TempDir folder_;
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
  return SvgBetween(text, from, to);
}

// The path data of a straight stroke in tenths: M x y l dx dy.
std::string Stroke(double x, double y, double dx, double dy) {
  char text[96];
  std::snprintf(text, sizeof text, "<path d=\"M%g %gl%g%s%g\"/>", std::round(x * 10) / 10, std::round(y * 10) / 10,
                std::round(dx * 10) / 10, dy < 0 ? "" : " ", std::round(dy * 10) / 10);
  return text;
}

TEST_F(PlotTest, WorkedExample) {
  WriteFile("Output01.DAT", kWorkedExampleFile);
  std::ostringstream svg;
  const PlotResult result = WriteRunPlot(WorkedExample(), svg);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.segments, 3u);
  EXPECT_EQ(result.paths, 1u);
  EXPECT_TRUE(result.problems.empty());
  const std::string text = svg.str();
  // The frame: 40 x 40, drawn square.
  SvgBox area;
  ASSERT_TRUE(SvgPlotArea(text, area));
  EXPECT_EQ(area.width, area.height);
  // The three segments at y = 1.25 from x = 1 to 2 are one straight stroke
  // across the frame, a quarter of its height above the bottom, from the
  // open end met first.
  EXPECT_EQ(Between(text, "<g class=\"level\"", "</g>"),
            "<g class=\"level\" data-level=\"1\" stroke=\"#440154\">\n" +
                Stroke(area.x + area.width, area.y + area.height * 0.75, -area.width, 0) + "\n</g>");
  EXPECT_NE(text.find(">1 <tspan fill=\"#777\">Output01.DAT</tspan>"), std::string::npos);
  EXPECT_NE(text.find("text-anchor=\"middle\">1.5</text>"), std::string::npos);
  EXPECT_NE(text.find(">x from 1 to 2, y from 1 to 2</text>"), std::string::npos);
  EXPECT_NE(text.find(">host frame (16-bit words, as registered): origin (200, 200), size 40 x 40</text>"),
            std::string::npos);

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
  WriteRunPlot(r, svg);
  const std::string text = svg.str();
  EXPECT_NE(text.find("x axis not registered: the data's range"), std::string::npos);
  EXPECT_NE(text.find("frame not registered: a frame of 800 x 600 at (100, 60) instead"), std::string::npos);
  EXPECT_NE(text.find("x from -4 to 6, y from 10 to 30"), std::string::npos);
  // 800 x 600 drawn at 4 : 3; the one segment runs corner to corner,
  // bottom left to top right.
  SvgBox area;
  ASSERT_TRUE(SvgPlotArea(text, area));
  EXPECT_NEAR(area.width / area.height, 4.0 / 3, 0.01);
  EXPECT_NE(text.find(Stroke(area.x, area.y + area.height, area.width, -area.height)), std::string::npos);
}

TEST_F(PlotTest, UnreadableAndDamagedFilesAreNamed) {
  WriteFile("B01.DAT", "1\r\n0 0 1 1\r\nnot a segment\r\n");
  WriteFile("B03.DAT", "3\r\n1 1 2 2\r\n" + std::string(100, '5') + "\r\n2 2 3 3\r\n");
  ASSERT_EQ(mkfifo("B04.DAT", 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", "B05.DAT"), 0);
  ASSERT_EQ(symlink("B04.DAT", "B06.DAT"), 0);
  Registration r = WorkedExample();
  r.count = 6;
  r.files = {File(1, "B01.DAT"), File(2, "B<02>&.DAT"), File(3, "B03.DAT"),
             File(4, "B04.DAT"), File(5, "B05.DAT"),    File(6, "B06.DAT")};
  std::ostringstream svg;
  const PlotResult result = WriteRunPlot(r, svg);
  EXPECT_EQ(result.problems, (std::vector<std::string>{
                                 "B01.DAT: 1 lines that are not segments, passed over",
                                 "B<02>&.DAT: No such file or directory",
                                 "B03.DAT: line 3 is longer than a level file's lines (68 bytes and the line "
                                 "end): damaged, read up to it",
                                 "B04.DAT: a FIFO, not a level file",
                                 "B05.DAT: a character device, not a level file",
                                 "B06.DAT: a FIFO, not a level file",
                             }));
  EXPECT_EQ(result.segments, 2u);  // B01's one and B03's first
  const std::string text = svg.str();
  EXPECT_NE(text.find("(not readable) <tspan fill=\"#777\">B&lt;02&gt;&amp;.DAT</tspan>"), std::string::npos);
  EXPECT_NE(text.find(">3 (damaged) <tspan fill=\"#777\">B03.DAT</tspan>"), std::string::npos);
  EXPECT_NE(text.find(">(not readable) <tspan fill=\"#777\">B05.DAT</tspan>"), std::string::npos);
  WriteFile("plot.svg", text);
  EXPECT_EQ(Run("rsvg-convert plot.svg -o plot.png"), 0);
}

// The caption gives the frame as registered: 16-bit words, where a size
// whose product passed 32767 comes out negative and is drawn as the
// unsigned value it wrapped from.
TEST_F(PlotTest, CaptionStatesTheFrameAsStored) {
  const struct {
    std::int16_t width, height;
    const char* caption;
    double aspect;  // of the frame as drawn
  } cases[] = {
      {500, 500, "origin (200, 200), size 500 x 500</text>", 1},
      // 300 x 300 nodes of 300: 90000 keeps its low 16 bits, 24464, which no one can tell from a real size.
      {24464, 3000, "origin (200, 200), size 24464 x 3000</text>", 24464.0 / 3000},
      // 200 x 200: 40000 is stored as -25536.
      {-25536, 20000, "origin (200, 200), size -25536 x 20000; a size above 32767 wraps: drawn as 40000 x 20000</text>",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    Registration r = WorkedExample();
    r.frame.width = c.width;
    r.frame.height = c.height;
    r.xAxis = {true, 0.20000000000004547, 10.000000000002274, 1, 1};
    r.yAxis = {true, -0.80000000000001137, 0.80000000000001137, 1, 1};
    r.files.clear();
    std::ostringstream svg;
    WriteRunPlot(r, svg);
    EXPECT_NE(svg.str().find(std::string(">host frame (16-bit words, as registered): ") + c.caption),
              std::string::npos);
    SvgBox area;
    ASSERT_TRUE(SvgPlotArea(svg.str(), area));
    EXPECT_NEAR(area.width / area.height, c.aspect, 0.002 * c.aspect);
    // The ranges as the sample's run registers them, sums of stored values
    // in a double: shown as the stored values they round to.
    EXPECT_NE(svg.str().find(">x from 0.2 to 10, y from -0.8 to 0.8</text>"), std::string::npos);
  }
}

struct Label {
  double x, y;
  std::string text;
};

// The texts of one group of the plot, with their x and y (or translate) positions.
std::vector<Label> Texts(const std::string& svg, const std::string& group) {
  std::vector<Label> labels;
  const std::string body = Between(svg, "<g id=\"" + group + "\"", "</g>");
  for (std::size_t at = 0; (at = body.find("<text ", at)) != std::string::npos; ++at) {
    Label l{};
    const std::size_t close = body.find('>', at), end = body.find("</text>", at);
    const std::string tag = body.substr(at, close - at);
    if (tag.find("translate(") != std::string::npos) {
      std::sscanf(tag.c_str() + tag.find("translate(") + 10, "%lf %lf", &l.x, &l.y);
    } else {
      std::sscanf(tag.c_str() + tag.find("x=\"") + 3, "%lf", &l.x);
      std::sscanf(tag.c_str() + tag.find("y=\"") + 3, "%lf", &l.y);
    }
    l.text = body.substr(close + 1, end - close - 1);
    labels.push_back(l);
  }
  return labels;
}

// However long the numbers and however small the frame, neighbouring tick
// labels keep apart (widths as the layout counts them: 7.68 pixels a
// character, the widest digits of the usual sans-serif at 12 pixels), and
// every label lies inside the picture.
TEST_F(PlotTest, TickLabelsNeverCollide) {
  const struct {
    double xLo, xHi, yLo, yHi;
    std::int16_t width, height;
  } cases[] = {
      {0.2, 10, 0.2, 10, 500, 500},
      {0, 123456789, -0.000123, 0.000456, 600, 600},
      {1e-7, 3e-7, 1000000, 1000001, 600, 100},
      {-32768, 32767, 0, 1, 100, 600},
      {-1.5, 1.5, -999999, 999999, 100, 100},
      {-123456789.07, -123456789.01, 0, 1, 600, 600},  // labels of 13 characters, 100 pixels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xLo << ".." << c.xHi << " x " << c.yLo << ".." << c.yHi);
    Registration r = WorkedExample();
    r.files.clear();
    r.xAxis = {true, c.xLo, c.xHi, 1, 1};
    r.yAxis = {true, c.yLo, c.yHi, 1, 1};
    r.frame.width = c.width;
    r.frame.height = c.height;
    std::ostringstream svg;
    WriteRunPlot(r, svg);
    const std::vector<Label> labels = Texts(svg.str(), "tick-labels");
    // x labels share the one baseline below the frame; the y labels sit left of it.
    ASSERT_FALSE(labels.empty());
    const double xBaseline =
        std::max_element(labels.begin(), labels.end(), [](const Label& a, const Label& b) { return a.y < b.y; })->y;
    std::vector<Label> x, y;
    for (const Label& l : labels) (l.y == xBaseline ? x : y).push_back(l);
    ASSERT_GE(x.size(), 1u);  // 100 pixels for -32768 .. 32767: only 0 fits
    ASSERT_GE(y.size(), 2u);
    for (std::size_t i = 1; i < x.size(); ++i) {
      EXPECT_GE(x[i].x - x[i - 1].x, 7.68 * (x[i].text.size() + x[i - 1].text.size()) / 2 + 7)
          << x[i - 1].text << " and " << x[i].text;
    }
    for (std::size_t i = 1; i < y.size(); ++i) EXPECT_GE(std::fabs(y[i].y - y[i - 1].y), 16) << y[i].text;
    for (const Label& l : y) EXPECT_GE(l.x - 7.68 * l.text.size(), 0) << l.text;  // right-aligned at x
    for (const Label& l : x) EXPECT_GE(l.x - 7.68 * l.text.size() / 2, 0) << l.text;
  }
}

// Rings of z = x^2 + y^2 as level files: level radius^2, n segments.
std::string RingFile(double radius, int n) {
  char line[96];
  std::snprintf(line, sizeof line, "% .7E\r\n", radius * radius);
  std::string bytes = line;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n, b = 2 * M_PI * (i + 1) / n;
    std::snprintf(line, sizeof line, "% .7E % .7E % .7E % .7E \r\n", radius * std::cos(a), radius * std::sin(a),
                  radius * std::cos(b), radius * std::sin(b));
    bytes += line;
  }
  return bytes;
}

// With line labels the level values sit on their rings (a ring too short
// for its label has none), and the lines are masked under them.
TEST_F(PlotTest, LabelsAlongTheLinesWithGapsUnderThem) {
  WriteFile("R01.DAT", RingFile(0.2, 40));
  WriteFile("R02.DAT", RingFile(1, 200));
  WriteFile("R03.DAT", RingFile(4, 400));
  Registration r;
  r.count = 3;
  r.files = {File(1, "R01.DAT"), File(2, "R02.DAT"), File(3, "R03.DAT")};
  r.xAxis = {true, -10, 10, 1, 1};
  r.yAxis = {true, -10, 10, 1, 1};
  r.frame = {true, 1, 100, 100, 500, 500};
  for (const bool labels : {false, true}) {
    SCOPED_TRACE(labels);
    std::ostringstream svg;
    const PlotResult result = WriteRunPlot(r, svg, {labels, nullptr});
    const std::string text = svg.str();
    EXPECT_EQ(text.find("mask=\"url(#label-gaps)\"") != std::string::npos, labels);
    const std::vector<Label> placed = Texts(text, "line-labels");
    EXPECT_EQ(result.lineLabels, placed.size());
    if (!labels) {
      EXPECT_TRUE(placed.empty());
      continue;
    }
    // The frame is over 500 pixels for 20 units: radius 1 is over 25
    // pixels, 160 of line, one label; radius 4 over 640, two.
    SvgBox area;
    ASSERT_TRUE(SvgPlotArea(text, area));
    ASSERT_GT(area.width, 500);
    ASSERT_LT(area.width, 640);  // radius 4 would have three
    ASSERT_EQ(placed.size(), 3u);
    const double pixels = area.width / 20;
    for (const Label& l : placed) {
      SCOPED_TRACE(l.text);
      ASSERT_TRUE(l.text == "1" || l.text == "16");
      const double radius = (l.text == "1" ? 1 : 4) * pixels;
      EXPECT_NEAR(std::hypot(l.x - (area.x + area.width / 2), l.y - (area.y + area.height / 2)), radius, 1.5);
    }
    // Under each label a black rectangle in the mask, turned as the label is.
    const std::string mask = Between(text, "<mask", "</mask>");
    for (const Label& l : placed) {
      char translate[64];
      std::snprintf(translate, sizeof translate, "<rect transform=\"translate(%g %g) rotate(", l.x, l.y);
      EXPECT_NE(mask.find(translate), std::string::npos) << translate;
    }
    WriteFile("plot.svg", text);
    EXPECT_EQ(Run("rsvg-convert plot.svg -o plot.png"), 0);
  }
}

// A line on standard error (through options.progress) before a plot of
// large level files, once; none for small ones.
TEST_F(PlotTest, LargePlotsSayWhatTheyDo) {
  WriteFile("S01.DAT", "1\r\n0 0 1 1\r\n");
  Registration r = WorkedExample();
  r.files = {File(1, "S01.DAT")};
  std::vector<std::string> said;
  std::ostringstream small;
  WriteRunPlot(r, small, {false, [&](const std::string& text) { said.push_back(text); }});
  EXPECT_TRUE(said.empty());
  // 64 MiB of a file with a hole: counted by its size, read no further
  // than its first line of zero bytes, too long for a level file.
  WriteFile("S02.DAT", "");
  ASSERT_EQ(truncate("S02.DAT", 64 << 20), 0);
  r.files.push_back(File(2, "S02.DAT"));
  std::ostringstream large;
  WriteRunPlot(r, large, {false, [&](const std::string& text) { said.push_back(text); }});
  EXPECT_EQ(said, std::vector<std::string>{"plotting 2 levels, about 1.0 M segments ..."});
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
  const PlotResult result = WriteRunPlot(r, out);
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
