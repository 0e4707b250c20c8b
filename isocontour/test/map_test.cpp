// The map: the axes from the grid's frame and CRS, a plot area of the
// data's true shape (equal units, or degrees of longitude shortened by the
// cosine of the middle latitude), one group a level, the PNG at the width
// asked for, and the SVG and PNG put in place together or not at all.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isocontour/outputs.h"
#include "testing/plot_svg.h"
#include "testing/testing.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, which librsvg draws the PNG's text through, keeps its caches
// for the life of the process by design; LeakSanitizer would call them leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

GridFrame Frame(long double x0, long double y0, long double dx, long double dy, std::int64_t columns,
                std::int64_t rows) {
  return {ToReal6(x0), ToReal6(y0), ToReal6(dx), ToReal6(dy), columns, rows};
}

TEST(MapAxes, SpanTheNodesAndNameTheUnits) {
  CrsInfo utm;
  utm.epsg = 32633;
  utm.units = "metre";
  CrsInfo degrees;
  degrees.geographic = degrees.wgs84 = true;
  degrees.units = "degree";
  struct Case {
    const char* what;
    GridFrame frame;
    CrsInfo crs;
    PlotAxes axes;
  };
  const Case cases[] = {
      // Node I at X0 + I·Dx from I = 1: the first node one step after X0.
      {"no CRS", Frame(0, 0, 0.25, 0.5, 41, 21), {}, {0.25, 10.25, 0.5, 10.5, "x", "y", false}},
      {"metres", Frame(500000, 4600000, 30, 30, 101, 51), utm, {500030, 503030, 4600030, 4601530, "x (metre)", "y (metre)", false}},
      {"degrees, rows running south", Frame(14, 46, 0.5, -0.25, 5, 9), degrees,
       {14.5, 16.5, 43.75, 45.75, "longitude (degree)", "latitude (degree)", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlotAxes axes = MapAxes(c.frame, c.crs);
    EXPECT_EQ(axes.xMin, c.axes.xMin);
    EXPECT_EQ(axes.xMax, c.axes.xMax);
    EXPECT_EQ(axes.yMin, c.axes.yMin);
    EXPECT_EQ(axes.yMax, c.axes.yMax);
    EXPECT_EQ(axes.xLabel, c.axes.xLabel);
    EXPECT_EQ(axes.yLabel, c.axes.yLabel);
    EXPECT_EQ(axes.geographic, c.axes.geographic);
  }
}

// A map of two levels, each one line across the extent, written as SVG.
std::string SvgOf(const PlotAxes& axes, PlotAspect aspect, std::string& error) {
  TempDir dir;
  MapContent content({1, 2});
  const double x[] = {axes.xMin, axes.xMax};
  const double up[] = {axes.yMin, axes.yMax};
  const double down[] = {axes.yMax, axes.yMin};
  content.TakeLine(0, x, up, 2);
  content.TakeLine(1, x, down, 2);
  MapOptions options;
  options.svg = dir / "map.svg";
  options.aspect = aspect;
  std::vector<std::string> written, problems;
  if (!WriteMap(options, axes, content, written, problems, error)) return "";
  return dir.Read("map.svg");
}

TEST(WriteMap, ThePlotAreaHasTheDatasShape) {
  struct Case {
    const char* what;
    PlotAxes axes;
    PlotAspect aspect;
    double shape;  // the plot area's width over its height
  };
  const Case cases[] = {
      {"metres, twice as wide", {0, 2000, 0, 1000, "x (metre)", "y (metre)", false}, PlotAspect::kAuto, 2},
      {"metres, three times as high", {0, 1000, 0, 3000, "x", "y", false}, PlotAspect::kEqual, 1.0 / 3},
      // Two degrees of longitude at 60° north are as long as one of latitude.
      {"degrees at 60° north", {10, 12, 59.5, 60.5, "", "", true}, PlotAspect::kAuto, 2 * std::cos(M_PI / 3)},
      {"degrees drawn as equal units", {10, 12, 59.5, 60.5, "", "", true}, PlotAspect::kEqual, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const std::string svg = SvgOf(c.axes, c.aspect, error);
    ASSERT_EQ(error, "");
    SvgBox area;
    ASSERT_TRUE(SvgPlotArea(svg, area)) << svg.substr(0, 400);
    EXPECT_NEAR(area.width / area.height, c.shape, c.shape * 0.01);
    // One group a level, coloured.
    EXPECT_NE(svg.find("<g class=\"level\" data-level=\"1\" stroke=\"#"), std::string::npos);
    EXPECT_NE(svg.find("<g class=\"level\" data-level=\"2\" stroke=\"#"), std::string::npos);
  }
}

// The width and height in a PNG's header.
bool PngSize(const std::string& png, std::uint32_t& width, std::uint32_t& height) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return false;
  auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) value = value << 8 | static_cast<unsigned char>(png[at + k]);
    return value;
  };
  width = word(16);
  height = word(20);
  return true;
}

TEST(WriteMap, WritesThePngAtTheWidthAskedFor) {
  TempDir dir;
  MapContent content({5});
  const double x[] = {0, 100};
  const double y[] = {0, 50};
  content.TakeLine(0, x, y, 2);
  MapOptions options;
  options.svg = dir / "map.svg";
  options.png = dir / "map.png";
  options.width = 640;
  options.title = "Two & more";
  std::vector<std::string> written, problems;
  std::string error;
  ASSERT_TRUE(WriteMap(options, {0, 100, 0, 50, "x", "y", false}, content, written, problems, error)) << error;
  EXPECT_EQ(written, (std::vector<std::string>{dir / "map.svg", dir / "map.png"}));
  std::uint32_t width = 0, height = 0;
  ASSERT_TRUE(PngSize(dir.Read("map.png"), width, height));
  EXPECT_EQ(width, 640u);
  EXPECT_NE(dir.Read("map.svg").find("Two &amp; more"), std::string::npos);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"map.svg", "map.png"}));
}

TEST(WriteMap, PutsNeitherInPlaceWhenOneCannotBeWritten) {
  TempDir dir;
  dir.Write("map.svg", "earlier");
  MapContent content({5});
  MapOptions options;
  options.svg = dir / "map.svg";
  options.png = dir / "gone/map.png";  // its folder went after the checks
  std::vector<std::string> written, problems;
  std::string error;
  EXPECT_FALSE(WriteMap(options, {0, 1, 0, 1, "", "", false}, content, written, problems, error));
  EXPECT_EQ(error, "cannot write " + (dir / "gone/map.png") + ": No such file or directory");
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(dir.Read("map.svg"), "earlier");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"map.svg"}));
}

TEST(WriteMap, RefusesAMapOfMorePointsThanItCanShow) {
  TempDir dir;
  MapContent content({1, 2}, 5);
  const double x[] = {0, 1, 2};
  const double y[] = {0, 1, 0};
  content.TakeLine(0, x, y, 3);
  EXPECT_FALSE(content.overLimit());
  content.TakeLine(1, x, y, 3);
  EXPECT_TRUE(content.overLimit());
  EXPECT_TRUE(content.levels()[0].lines.empty());  // what it held is let go at once
  MapOptions options;
  options.svg = dir / "map.svg";
  std::vector<std::string> written, problems;
  std::string error;
  EXPECT_FALSE(WriteMap(options, {0, 2, 0, 1, "", "", false}, content, written, problems, error));
  EXPECT_EQ(error,
            "cannot draw the map: its lines hold 6 points, more than the 5 a map can show (fewer levels, or "
            "--resample, make fewer)");
  EXPECT_TRUE(dir.Names().empty());
}

TEST(WriteMap, WritesThePngToStandardOutput) {
  TempDir dir, scratch;
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", scratch.Path().c_str(), 1);
    const int fd = open((dir / "captured").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    MapContent content({5});
    MapOptions options;
    options.png = "-";
    options.width = 300;
    std::vector<std::string> written, problems;
    std::string error;
    _exit(WriteMap(options, {0, 1, 0, 1, "", "", false}, content, written, problems, error) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::uint32_t width = 0, height = 0;
  ASSERT_TRUE(PngSize(dir.Read("captured"), width, height));
  EXPECT_EQ(width, 300u);
  EXPECT_TRUE(scratch.Names().empty());  // the scratch file it was rendered in is gone
}

}  // namespace
