// The plot drawn from levels in memory: the plot area in the data's shape,
// one group and one colour per level value, the legend or the colour bar,
// bands under the lines, labels along them.
#include "plot/plot.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "numtext/numtext.h"
#include "plot/colours.h"
#include "real6/stored_double.h"
#include "testing/plot_svg.h"
#include "testing/testing.h"

namespace {

std::string Plot(const PlotAxes& axes, const std::vector<PlotLevel>& levels, const PlotOptions& options = {},
                 const std::vector<PlotBand>& bands = {}) {
  std::ostringstream out;
  const PlotResult result = WritePlot(axes, levels, bands, out, options);
  EXPECT_TRUE(result.written);
  return out.str();
}

// rsvg-convert refuses anything that is not well-formed SVG.
bool Renders(const std::string& svg) {
  const TempDir folder;
  const std::string path = folder.Path() + "/plot.svg";
  std::ofstream(path) << svg;
  return std::system(("rsvg-convert " + path + " -o " + folder.Path() + "/plot.png 2>&1").c_str()) == 0;
}

std::vector<PlotVertex> Ring(double cx, double cy, double radius, int n = 400) {
  std::vector<PlotVertex> ring;
  for (int i = 0; i <= n; ++i) {
    const double a = 2 * M_PI * (i % n) / n;
    ring.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  return ring;
}

PlotLevel Level(double value, std::vector<std::vector<PlotVertex>> lines) {
  PlotLevel level;
  level.value = value;
  level.lines = std::move(lines);
  return level;
}

// Levels value 1 .. n, each a ring of radius 0.5 + value / n about the centre of 0..4 x 0..4.
std::vector<PlotLevel> Rings(int n) {
  std::vector<PlotLevel> levels;
  for (int v = 1; v <= n; ++v) levels.push_back(Level(v, {Ring(2, 2, 0.5 + 1.4 * v / n)}));
  return levels;
}

// Each element of text that starts with start, up to its closing '>'.
std::vector<std::string> Tags(const std::string& text, const std::string& start) {
  std::vector<std::string> tags;
  for (std::size_t at = 0; (at = text.find(start, at)) != std::string::npos; ++at) {
    tags.push_back(text.substr(at, text.find('>', at) + 1 - at));
  }
  return tags;
}

// The value of attribute name of a tag, or "".
std::string Attribute(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  const std::size_t begin = at + name.size() + 3;
  return tag.substr(begin, tag.find('"', begin) - begin);
}

struct Group {
  std::string level, stroke, body;
};

// The level groups of the plot in their order, each with what it holds.
std::vector<Group> Groups(const std::string& svg) {
  std::vector<Group> groups;
  for (std::size_t at = 0; (at = svg.find("<g class=\"level\"", at)) != std::string::npos; ++at) {
    const std::size_t open = svg.find('>', at), close = svg.find("</g>", open);
    const std::string tag = svg.substr(at, open + 1 - at);
    groups.push_back({Attribute(tag, "data-level"), Attribute(tag, "stroke"), svg.substr(open + 2, close - open - 2)});
  }
  return groups;
}

// The texts of text elements: their y and their words.
std::vector<std::pair<double, std::string>> TextsAt(const std::string& svg) {
  std::vector<std::pair<double, std::string>> texts;
  for (std::size_t at = 0; (at = svg.find("<text ", at)) != std::string::npos; ++at) {
    const std::size_t open = svg.find('>', at), close = svg.find("</text>", open);
    texts.emplace_back(std::stod(Attribute(svg.substr(at, open + 1 - at), "y")),
                       svg.substr(open + 1, close - open - 1));
  }
  return texts;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// The plot area has the data's shape: equal units on both axes, or for
// geographic coordinates a degree of longitude cos(mid-latitude) of one of
// latitude; a line from corner to corner of the data runs corner to corner
// of the area.
TEST(WritePlotTest, PlotAreaHasTheDataShape) {
  const struct {
    const char* what;
    PlotAxes axes;
    PlotAspect aspect;
    double shape;  // width over height
  } cases[] = {
      {"equal, wide", {0, 40, 0, 10, "", "", false}, PlotAspect::kEqual, 4},
      {"equal, tall", {-1, 0, 100, 103, "", "", false}, PlotAspect::kEqual, 1.0 / 3},
      {"auto, projected", {500000, 503000, 4e6, 4.002e6, "x (metre)", "y (metre)", false}, PlotAspect::kAuto, 1.5},
      {"geo at 60 degrees north", {10, 12, 59, 61, "", "", true}, PlotAspect::kGeo, std::cos(M_PI / 3)},
      {"auto, geographic", {-71, -70, -34, -33, "longitude", "latitude", true}, PlotAspect::kAuto,
       std::cos(33.5 * M_PI / 180)},
      {"geographic drawn equal when asked", {10, 12, 59, 61, "", "", true}, PlotAspect::kEqual, 1},
      {"the frame's shape", {0, 1, 0, 1, "", "", false}, PlotAspect::kFrame, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlotOptions options;
    options.aspect = c.aspect;
    options.frameWidth = 300;
    options.frameHeight = 200;
    const std::string svg =
        Plot(c.axes, {Level(1, {{{c.axes.xMin, c.axes.yMin}, {c.axes.xMax, c.axes.yMax}}})}, options);
    SvgBox area;
    ASSERT_TRUE(SvgPlotArea(svg, area));
    EXPECT_NEAR(area.width / area.height, c.shape, 0.003 * c.shape);
    const std::vector<Group> groups = Groups(svg);
    ASSERT_EQ(groups.size(), 1u);
    double x = 0, y = 0, dx = 0, dy = 0;
    ASSERT_EQ(std::sscanf(groups[0].body.c_str(), "<path d=\"M%lf %lfl%lf%lf", &x, &y, &dx, &dy), 4);
    EXPECT_NEAR(x, area.x, 0.1);
    EXPECT_NEAR(y, area.y + area.height, 0.1);
    EXPECT_NEAR(dx, area.width, 0.15);
    EXPECT_NEAR(dy, -area.height, 0.15);
  }
}

// The picture is as wide as asked, its axis labels and title inside it.
TEST(WritePlotTest, WidthTitleAndAxisLabels) {
  for (const int width : {1000, 600}) {
    SCOPED_TRACE(width);
    PlotOptions options;
    options.width = width;
    options.title = "Hill <north>";
    const std::string svg = Plot({0, 10, 0, 10, "x (metre)", "y (metre)", false}, Rings(3), options);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + std::to_string(width) +
                       "\""),
              std::string::npos);
    EXPECT_NE(svg.find("<title>Hill &lt;north&gt;</title>"), std::string::npos);
    EXPECT_NE(svg.find("class=\"title\""), std::string::npos);
    EXPECT_EQ(Count(svg, "<text class=\"axis-label\""), 2u);
    EXPECT_NE(svg.find(">x (metre)</text>"), std::string::npos);
    EXPECT_NE(svg.find("rotate(-90)\" text-anchor=\"middle\">y (metre)</text>"), std::string::npos);
    EXPECT_TRUE(Renders(svg));
  }
}

// One group per level value, in value order, each with its colour, whatever
// the order the levels came in and however their lines were cut (the tiles
// of a grid): the pieces of one level join into one line. The picture is
// the same bytes for any order of the levels and on one thread or many.
TEST(WritePlotTest, ColoursByValueWhateverTheOrder) {
  std::vector<PlotLevel> levels;
  const double values[] = {StoredDouble(ParseReal("0.2").value), -1, 3, 0.5};
  for (const double v : values) {
    const std::vector<PlotVertex> ring = Ring(2, 2, 1 + v / 2);
    // Two tiles: the left half of the ring and the right half, apart.
    PlotLevel left = Level(v, {std::vector<PlotVertex>(ring.begin(), ring.begin() + 201)});
    PlotLevel right = Level(v, {std::vector<PlotVertex>(ring.begin() + 200, ring.end())});
    levels.push_back(left);
    levels.insert(levels.begin(), right);
  }
  const PlotAxes axes{0, 4, 0, 4, "", "", false};
  std::ostringstream first;
  const PlotResult result = WritePlot(axes, levels, {}, first, {});
  EXPECT_EQ(result.levels, 4u);
  EXPECT_EQ(result.paths, 4u);  // the two halves of each ring joined
  const std::vector<Group> groups = Groups(first.str());
  ASSERT_EQ(groups.size(), 4u);
  const char* expected[] = {"-1", "0.2", "0.5", "3"};
  for (std::size_t g = 0; g < groups.size(); ++g) {
    SCOPED_TRACE(expected[g]);
    EXPECT_EQ(groups[g].level, expected[g]);
    EXPECT_EQ(groups[g].stroke, LevelColour(g, 4));
    EXPECT_EQ(Count(groups[g].body, "M"), 1u);
  }
  // The legend in value order too.
  const std::string legend = SvgBetween(first.str(), "<g id=\"legend\">", "</g>");
  EXPECT_LT(legend.find(">-1</text>"), legend.find(">0.2</text>"));
  EXPECT_LT(legend.find(">0.5</text>"), legend.find(">3</text>"));

  // Distinct levels in any order, on every thread count: the same bytes.
  std::vector<PlotLevel> distinct = Rings(8);
  const std::string plain = Plot(axes, distinct);
  std::reverse(distinct.begin(), distinct.end());
  std::rotate(distinct.begin(), distinct.begin() + 3, distinct.end());
  EXPECT_EQ(Plot(axes, distinct), plain);
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::string alone = Plot(axes, distinct);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(alone, plain);
}

// Up to 12 level values a legend, a row each; beyond, a colour bar with a
// tick at every level where its value lies along the bar, and labels that
// keep apart, the first and last level's among them; the picture stays
// the plot's size however many levels there are.
TEST(WritePlotTest, LegendUpToTwelveColourBarBeyond) {
  const PlotAxes axes{0, 4, 0, 4, "", "", false};
  const std::string twelve = Plot(axes, Rings(12));
  EXPECT_NE(twelve.find("<g id=\"legend\">"), std::string::npos);
  EXPECT_EQ(twelve.find("colour-bar"), std::string::npos);
  EXPECT_EQ(Count(SvgBetween(twelve, "<g id=\"legend\">", "</g>"), "<text "), 12u);

  for (const int n : {13, 83}) {
    SCOPED_TRACE(n);
    std::vector<PlotLevel> levels = Rings(n);
    levels[5].value = 5.75;  // uneven steps: the ticks follow the values
    levels[2].mark = "(damaged)";  // listed under the bar, with its name
    levels[2].name = "L03.DAT";
    const std::string svg = Plot(axes, levels);
    EXPECT_EQ(svg.find("<g id=\"legend\">"), std::string::npos);
    const std::string bar = SvgBetween(svg, "<g id=\"colour-bar\">", "</g>");
    ASSERT_FALSE(bar.empty());
    double left = 0, top = 0, width = 0, height = 0;
    const std::size_t rect = bar.find("<rect ");
    ASSERT_EQ(std::sscanf(bar.c_str() + rect, "<rect x=\"%lf\" y=\"%lf\" width=\"%lf\" height=\"%lf\"", &left, &top,
                          &width, &height),
              4);
    std::vector<double> ticks;
    for (const std::string& tag : Tags(bar, "<path class=\"level-tick\"")) {
      double x = 0, y = 0;
      ASSERT_EQ(std::sscanf(Attribute(tag, "d").c_str(), "M%lf %lf", &x, &y), 2) << tag;
      ticks.push_back(y);
    }
    ASSERT_EQ(ticks.size(), static_cast<std::size_t>(n));
    std::vector<double> sorted;
    for (const PlotLevel& l : levels) sorted.push_back(l.value);
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      const double at = top + height - (sorted[i] - sorted.front()) / (sorted.back() - sorted.front()) * height;
      EXPECT_NEAR(ticks[i], at, 0.16) << sorted[i];  // the tick, top and height each to a tenth
    }
    std::vector<double> labels;
    std::vector<std::string> texts;
    for (const auto& [y, text] : TextsAt(bar)) labels.push_back(y), texts.push_back(text);
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(texts.front(), std::to_string(n));  // the top: the last level
    ASSERT_EQ(texts.back(), "3 (damaged) <tspan fill=\"#777\">L03.DAT</tspan>");
    EXPECT_GT(labels.back(), top + height);
    labels.pop_back(), texts.pop_back();
    EXPECT_EQ(texts.back(), "1");
    for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_GE(labels[i] - labels[i - 1], 16) << texts[i];
    SvgBox area;
    ASSERT_TRUE(SvgPlotArea(svg, area));
    EXPECT_NEAR(height, area.height, 0.1);
    double svgHeight = 0;
    ASSERT_EQ(std::sscanf(svg.c_str() + svg.find(" height=\""), " height=\"%lf\"", &svgHeight), 1);
    EXPECT_LT(svgHeight, area.y + area.height + 80);
    EXPECT_TRUE(Renders(svg));
  }
}

// Bands are filled under the lines, each in the colour between its levels'
// colours, a polygon's hole left open; the lines and their groups as without.
TEST(WritePlotTest, BandsFilledUnderTheLines) {
  const PlotAxes axes{0, 4, 0, 4, "", "", false};
  const std::vector<PlotLevel> levels = Rings(3);
  std::vector<PlotVertex> hole = Ring(2, 2, 0.5 + 1.4 / 3, 40);
  std::reverse(hole.begin(), hole.end());
  const std::vector<PlotBand> bands = {
      {1, 2, {{Ring(2, 2, 0.5 + 2.8 / 3, 40), hole}}},
      {2, 3, {{Ring(2, 2, 1.9, 40), Ring(2, 2, 0.5 + 2.8 / 3, 40)}}},
  };
  const std::string with = Plot(axes, levels, {}, bands);
  const std::size_t bandsAt = with.find("<g id=\"bands\""), linesAt = with.find("<g id=\"levels\"");
  ASSERT_NE(bandsAt, std::string::npos);
  EXPECT_LT(bandsAt, linesAt);
  struct Band {
    std::string minimum, maximum, fill, d;
  };
  std::vector<Band> found;
  for (const std::string& tag : Tags(with, "<g class=\"band\"")) {
    const std::size_t path = with.find(tag) + tag.size() + 1;
    found.push_back({Attribute(tag, "data-min"), Attribute(tag, "data-max"), Attribute(tag, "fill"),
                     Attribute(with.substr(path, with.find('>', path) - path), "d")});
  }
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].minimum, "1");
  EXPECT_EQ(found[0].maximum, "2");
  EXPECT_EQ(found[1].minimum, "2");
  EXPECT_EQ(found[1].maximum, "3");
  // Between the levels' colours: the middle of the scale from level 1 to 2.
  EXPECT_EQ(found[0].fill, ScaleColour(0.25));
  EXPECT_EQ(found[1].fill, ScaleColour(0.75));
  EXPECT_EQ(Count(found[0].d, "M"), 2u);  // the outer ring and its hole
  EXPECT_EQ(Count(found[0].d, "z"), 2u);
  EXPECT_NE(with.find("fill-rule=\"evenodd\""), std::string::npos);
  EXPECT_EQ(Groups(with).size(), 3u);
  const std::string without = Plot(axes, levels);
  EXPECT_EQ(SvgBetween(with, "<g id=\"levels\"", "</svg>"), SvgBetween(without, "<g id=\"levels\"", "</svg>"));
  EXPECT_TRUE(Renders(with));
}

// With labels the level values sit on their lines, in the level's colour,
// the lines masked under them; a level handed over as segments draws and
// labels as the same level given as lines, and shows its source's mark.
TEST(WritePlotTest, LabelsAndLevelsFromSegments) {
  const PlotAxes axes{-5, 5, -5, 5, "", "", false};
  PlotOptions options;
  options.lineLabels = true;
  const std::vector<PlotVertex> ring = Ring(0, 0, 4);
  PlotLevel lines = Level(StoredDouble(ParseReal("0.8").value), {ring});
  lines.name = "Level09.DAT";
  PlotLevel streamed = lines;
  streamed.lines.clear();
  streamed.segments = [&](const PlotSegmentSink& sink) {
    std::vector<PlotVertex> ends;
    for (std::size_t k = 1; k < ring.size(); ++k) ends.push_back(ring[k - 1]), ends.push_back(ring[k]);
    sink(ends.data(), ends.size() / 2);
    return std::string("(damaged)");
  };
  std::ostringstream a, b;
  const PlotResult fromLines = WritePlot(axes, {lines}, {}, a, options);
  const PlotResult fromSegments = WritePlot(axes, {streamed}, {}, b, options);
  EXPECT_EQ(fromLines.segments, 400u);
  EXPECT_EQ(fromSegments.segments, 400u);
  EXPECT_EQ(fromLines.paths, 1u);
  EXPECT_EQ(fromSegments.paths, 1u);
  EXPECT_EQ(SvgBetween(a.str(), "<g id=\"levels\"", "</mask>"), SvgBetween(b.str(), "<g id=\"levels\"", "</mask>"));
  EXPECT_NE(a.str().find(">0.8 <tspan fill=\"#777\">Level09.DAT</tspan>"), std::string::npos);
  EXPECT_NE(b.str().find(">0.8 (damaged) <tspan fill=\"#777\">Level09.DAT</tspan>"), std::string::npos);

  const std::string svg = a.str();
  EXPECT_NE(svg.find("mask=\"url(#label-gaps)\""), std::string::npos);
  ASSERT_GE(fromLines.lineLabels, 2u);  // a ring of 4 in 10 units is over 1400 pixels of line
  const std::string labels = SvgBetween(svg, "<g id=\"line-labels\"", "</g>");
  EXPECT_EQ(Count(labels, "fill=\"" + LevelColour(0, 1) + "\">0.8</text>"), fromLines.lineLabels);
  SvgBox area;
  ASSERT_TRUE(SvgPlotArea(svg, area));
  for (const std::string& tag : Tags(labels, "<text ")) {
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(Attribute(tag, "transform").c_str(), "translate(%lf %lf)", &x, &y), 2) << tag;
    EXPECT_NEAR(std::hypot(x - (area.x + area.width / 2), y - (area.y + area.height / 2)), 0.4 * area.width, 1.5);
  }
  EXPECT_TRUE(Renders(svg));
}

// A plot of a million points or more says so before it starts, once.
TEST(WritePlotTest, LargePlotsSayWhatTheyDo) {
  std::vector<std::string> said;
  PlotOptions options;
  options.progress = [&](const std::string& text) { said.push_back(text); };
  std::vector<PlotLevel> levels = {Level(1, {Ring(2, 2, 1, 999'998)}), Level(2, {})};
  Plot({0, 4, 0, 4, "", "", false}, levels, options);
  EXPECT_TRUE(said.empty());
  levels[1].lines.push_back({{0, 0}});
  Plot({0, 4, 0, 4, "", "", false}, levels, options);
  EXPECT_EQ(said, std::vector<std::string>{"plotting 2 levels, about 1.0 M points ..."});
}

// Nothing a caller hands over breaks the picture: no levels, ranges of no
// size or not finite, points not finite, a level not a number.
TEST(WritePlotTest, OddInputStillDrawsAPlot) {
  const double nan = std::nan(""), inf = INFINITY;
  const struct {
    const char* what;
    PlotAxes axes;
    std::vector<PlotLevel> levels;
  } cases[] = {
      {"nothing", {0, 1, 0, 1, "", "", false}, {}},
      {"a range of no size", {3, 3, 5, 5, "", "", false}, {Level(1, {{{3, 5}, {3, 5}}})}},
      {"ranges not finite", {nan, 1, -inf, inf, "", "", true}, {Level(1, {{{0, 0}, {1, 1}}})}},
      {"points not finite", {0, 1, 0, 1, "", "", false}, {Level(1, {{{nan, 0}, {1, inf}, {0.5, 0.5}}, {{0, 0}}})}},
      {"a level not a number", {0, 1, 0, 1, "", "", false}, {Level(nan, {{{0, 0}, {1, 1}}}), Level(1, {})}},
      {"geographic at the pole", {0, 360, 89, 90, "", "", false}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlotOptions options;
    options.aspect = PlotAspect::kGeo;
    const std::string svg = Plot(c.axes, c.levels, options);
    SvgBox area;
    ASSERT_TRUE(SvgPlotArea(svg, area));
    EXPECT_GT(area.width, 0);
    EXPECT_GT(area.height, 0);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    EXPECT_TRUE(Renders(svg));
  }
}

}  // namespace
