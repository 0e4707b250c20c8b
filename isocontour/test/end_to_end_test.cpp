// isocontour through the real programs: its level files against isoliner
// run by hand under isohost, what it writes and when, its options and
// their gdal_contour forms, standard input and output, the progress line
// on a terminal, and the signals that end it.
#include <fcntl.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "isocontour/test/wkt_of.h"
#include "testing/terminal.h"
#include "testing/testing.h"

namespace {

constexpr int kColumns = 30;
constexpr int kRows = 20;

// A hill off the centre (so a grid turned upside down is told apart), its
// values multiples of 1/8 so that every form holds them exactly.
double Hill(int i, int j) {
  const double d = (i - 10) * (i - 10) + (j - 6) * (j - 6);
  return std::round(80 * std::exp(-d / 60)) / 8;
}

std::string Text(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// The hill as x y z lines; reversed: the nodes from the last to the first.
std::string XyzText(const std::string& separator, const std::string& end, bool reversed, const std::string& header) {
  std::string text = header.empty() ? "" : header + end;
  for (int n = 0; n < kColumns * kRows; ++n) {
    const int k = reversed ? kColumns * kRows - 1 - n : n;
    const int i = k % kColumns, j = k / kColumns;
    text += std::to_string(i) + separator + std::to_string(j) + separator + Text(Hill(i, j)) + end;
  }
  return text;
}

std::string EsriAscii() {
  std::string text = "ncols " + std::to_string(kColumns) + "\nnrows " + std::to_string(kRows) +
                     "\nxllcorner -0.5\nyllcorner -0.5\ncellsize 1\nNODATA_value -9999\n";
  for (int j = kRows - 1; j >= 0; --j) {
    for (int i = 0; i < kColumns; ++i) text += Text(Hill(i, j)) + (i + 1 < kColumns ? " " : "\n");
  }
  return text;
}

// A north-up GeoTIFF of columns x rows cells, value(i, j) with j from the
// south, made through the GDAL library.
void WriteGeoTiff(const std::string& name, int columns, int rows, const std::function<double(int, int)>& value) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  ASSERT_NE(driver, nullptr);
  GDALDatasetH dataset = GDALCreate(driver, name.c_str(), columns, rows, 1, GDT_Float32, nullptr);
  ASSERT_NE(dataset, nullptr);
  double transform[6] = {-0.5, 1, 0, rows - 0.5, 0, -1};
  GDALSetGeoTransform(dataset, transform);
  GDALSetProjection(dataset, WktOf(32633).c_str());
  std::vector<float> cells;
  cells.reserve(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    for (int i = 0; i < columns; ++i) cells.push_back(static_cast<float>(value(i, rows - 1 - r)));  // row 0: north
  }
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, columns, rows, cells.data(), columns, rows,
                         GDT_Float32, 0, 0),
            CE_None);
  GDALClose(dataset);
}

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

Outcome Contour(const TempDir& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BinPath("isocontour")};
  argv.insert(argv.end(), args.begin(), args.end());
  Program program(argv, folder);
  const int code = program.Wait(120000);
  return {code, program.Output(), program.Errors()};
}

std::string LevelFile(const std::string& base, int r) { return base + (r < 10 ? "0" : "") + std::to_string(r) + ".DAT"; }

std::string Levels(const TempDir& folder, const std::string& base, int count) {
  std::string all;
  for (int r = 1; r <= count; ++r) {
    const std::string name = folder / LevelFile(base, r);
    EXPECT_TRUE(Exists(name)) << name;
    all += "== " + std::to_string(r) + "\n" + ReadAll(name);
  }
  return all;
}

// isoliner by hand: the settings typed into $ISOL$.CFG, Execute Yes and
// Return piped into isohost.
struct HandSettings {
  std::string grid, output;
  int columns, rows;
  std::string x0, y0, dx, dy, minimum, increment;
  int count;
};

void RunByHand(const TempDir& folder, const HandSettings& s) {
  WriteAll(folder / "$ISOL$.CFG", Lines({s.grid, s.output, "3", "0", std::to_string(s.columns),
                                         std::to_string(s.rows), s.x0, s.y0, s.dx, s.dy, s.minimum, s.increment,
                                         std::to_string(s.count), "100", "100", "10", "10", "No", "Yes"}));
  Program host({"/bin/sh", "-c", "printf 'Y\\r' | '" + BinPath("isohost") + "' --no-svg"}, folder);
  ASSERT_EQ(host.Wait(60000), 0) << host.Errors();
}

// A node-line grid as the user would keep it for isoliner: x y z, CR LF.
std::string NodeLines(int columns, int rows, const std::function<std::string(int, int)>& line) {
  std::string text;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) text += line(i, j) + "\r\n";
  }
  return text;
}

std::set<std::string> Names(const TempDir& folder) {
  std::set<std::string> names = folder.Names();
  names.erase("stdout");
  names.erase("stderr");
  return names;
}

TEST(Isocontour, LevelFilesInEveryFormAreTheHandPaths) {
  TempDir folder;
  WriteAll(folder / "lf.xyz", XyzText(" ", "\n", true, ""));
  WriteAll(folder / "crlf.csv", XyzText(",", "\r\n", false, "x,y,height"));
  WriteAll(folder / "hill.asc", EsriAscii());
  WriteGeoTiff(folder / "hill.tif", kColumns, kRows, Hill);
  const std::vector<std::pair<std::string, std::vector<std::string>>> inputs = {
      {"lf", {"lf.xyz", "lf", "--levels", "1,2,3,4,5,6,7,8,9"}},
      {"crlf", {"crlf.csv", "crlf", "--column", "height", "--count", "9"}},
      {"asc", {"hill.asc", "asc", "-fl", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {"tif", {"hill.tif", "tif", "--count", "9"}},  // 1 ... 9 across the hill's 0 to 10
  };
  WriteAll(folder / "hill.dat", NodeLines(kColumns, kRows, [](int i, int j) {
             return std::to_string(i) + " " + std::to_string(j) + " " + Text(Hill(i, j));
           }));
  RunByHand(folder, {"hill.dat", "Hand", kColumns, kRows, "-1", "-1", "1", "1", "1", "1", 9});
  const std::string hand = Levels(folder, "Hand", 9);
  for (const auto& [base, given] : inputs) {
    SCOPED_TRACE(base);
    const Outcome run = Contour(folder, given);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(Levels(folder, base, 9) == hand);  // not printed: thousands of lines
  }
  // The raster's reference system is named in the summary.
  EXPECT_NE(Contour(folder, {"hill.tif", "tif", "--count", "9"}).out.find(", EPSG:32633\n"), std::string::npos);
}

// Decimal spacings and an offset series: the settings a user types for the
// grid (X0 one step before the first node) and the levels -i/-off give.
TEST(Isocontour, DecimalSpacingAndOffsetLevelsAreTheHandPaths) {
  TempDir folder;
  constexpr int kNodes = 40, kLines = 25;
  auto z = [](int i, int j) { return Text(std::round(10 * (std::sin(i * 0.3) * std::cos(j * 0.25) + 1)) / 2); };
  std::string xyz;
  char x[32], y[32];
  for (int j = 0; j < kLines; ++j) {
    for (int i = 0; i < kNodes; ++i) {
      std::snprintf(x, sizeof x, "%.2f", 0.05 * (i + 1));
      std::snprintf(y, sizeof y, "%.2f", 0.25 * (j + 1));
      xyz += std::string(x) + "\t" + y + "\t" + z(i, j) + "\n";
    }
  }
  WriteAll(folder / "d.xyz", xyz);
  WriteAll(folder / "d.dat", NodeLines(kNodes, kLines, [&](int i, int j) { return "0 0 " + z(i, j); }));
  // The values run from 0 to 10: 0.3, 1, ... 9.4 every 0.7.
  RunByHand(folder, {"d.dat", "Hand", kNodes, kLines, "0", "0", "0.05", "0.25", "0.3", "0.7", 14});
  const Outcome run = Contour(folder, {"d.xyz", "out", "-i", "0.7", "-off", "0.3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Levels: 14 levels every 0.7 from offset 0.3\n"), std::string::npos) << run.out;
  EXPECT_TRUE(Levels(folder, "out", 14) == Levels(folder, "Hand", 14));
}

// Segment lines of level files, sorted (the files keep row order, which
// differs between a whole grid and its pieces).
std::multiset<std::string> Segments(const std::string& file) {
  std::multiset<std::string> lines;
  const std::string text = ReadAll(file);
  for (std::size_t at = 18; at + 70 <= text.size(); at += 70) lines.insert(text.substr(at, 70));
  return lines;
}

// A grid wider than isoliner takes, at full resolution, with more than 20
// levels: its segments are those of its two pieces (sharing the edge
// column) run by hand.
TEST(Isocontour, WideGridEqualsItsPiecesRunByHand) {
  TempDir folder;
  constexpr int kWide = 250, kHigh = 6, kLevels = 24;
  auto z = [](int i, int j) { return (i * 7 + j * 13) % 25; };
  std::string xyz;
  for (int j = 0; j < kHigh; ++j) {
    for (int i = 0; i < kWide; ++i) xyz += std::to_string(i + 1) + " " + std::to_string(j + 1) + " " + Text(z(i, j)) + "\n";
  }
  WriteAll(folder / "w.xyz", xyz);
  const Outcome run = Contour(folder, {"w.xyz", "whole", "-i", "1", "-off", "0.5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::pair<int, int> pieces[] = {{0, 202}, {201, kWide - 201}};
  for (int p = 0; p < 2; ++p) {
    const int first = pieces[p].first, width = pieces[p].second;
    const std::string grid = "p" + std::to_string(p) + ".dat";
    WriteAll(folder / grid, NodeLines(width, kHigh, [&](int i, int j) { return "0 0 " + Text(z(first + i, j)); }));
    RunByHand(folder, {grid, "P" + std::to_string(p) + "-", width, kHigh, std::to_string(first), "0", "1", "1", "0.5",
                       "1", 20});
  }
  // Levels 21 .. 24 by hand: a second run from 20.5.
  for (int p = 0; p < 2; ++p) {
    const int first = pieces[p].first, width = pieces[p].second;
    RunByHand(folder, {"p" + std::to_string(p) + ".dat", "Q" + std::to_string(p) + "-", width, kHigh,
                       std::to_string(first), "0", "1", "1", "20.5", "1", kLevels - 20});
  }
  for (int r = 1; r <= kLevels; ++r) {
    SCOPED_TRACE(r);
    const std::string hand = r <= 20 ? "P" : "Q";
    const int number = r <= 20 ? r : r - 20;
    std::multiset<std::string> byHand = Segments(folder / LevelFile(hand + "0-", number));
    const std::multiset<std::string> second = Segments(folder / LevelFile(hand + "1-", number));
    byHand.insert(second.begin(), second.end());
    const std::multiset<std::string> whole = Segments(folder / LevelFile("whole", r));
    EXPECT_FALSE(whole.empty());
    EXPECT_TRUE(whole == byHand) << whole.size() << " segments against " << byHand.size();
    EXPECT_EQ(ReadAll(folder / LevelFile("whole", r)).substr(0, 18),
              ReadAll(folder / LevelFile(hand + "0-", number)).substr(0, 18));
  }
}

// Level files only when a base is given or nothing else is asked for; a
// base ending in a digit keeps apart from the level number.
TEST(Isocontour, WhatIsWritten) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::set<std::string> files;  // besides g.xyz
  } rows[] = {
      {"nothing named: level files of the grid's name", {"g.xyz", "-fl", "2", "4"}, {"g01.DAT", "g02.DAT"}},
      {"a GIS output alone: only it", {"g.xyz", "-fl", "2", "4", "--geojson", "o.json"}, {"o.json"}},
      {"a map alone: only it", {"g.xyz", "-fl", "2", "--svg", "m.svg"}, {"m.svg"}},
      {"a base and an output: both", {"g.xyz", "b", "-fl", "2", "--csv", "o.csv"}, {"b01.DAT", "o.csv"}},
      {"a base ending in a digit", {"g.xyz", "jb10", "-fl", "2", "4"}, {"jb10_01.DAT", "jb10_02.DAT"}},
      {"a GIS name as the second argument is an output", {"g.xyz", "o.geojson", "-fl", "2"}, {"o.geojson"}},
      {"a GIS name through -o", {"g.xyz", "-o", "o.gpkg", "-fl", "2"}, {"o.gpkg"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir folder;
    WriteAll(folder / "g.xyz", XyzText(" ", "\n", false, ""));
    const Outcome run = Contour(folder, row.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> files = row.files;
    files.insert("g.xyz");
    EXPECT_EQ(Names(folder), files);
  }
}

// An earlier run's files beyond this run's numbers are named, never removed.
TEST(Isocontour, EarlierLevelFilesAreNamedAndKept) {
  TempDir folder;
  WriteAll(folder / "g.xyz", XyzText(" ", "\n", false, ""));
  ASSERT_EQ(Contour(folder, {"g.xyz", "--count", "5", "-q"}).exitCode, 0);
  const std::string fifth = ReadAll(folder / "g05.DAT");
  const Outcome run = Contour(folder, {"g.xyz", "--count", "3", "-q"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "isocontour: warning: level files of an earlier run are left as they were: g04.DAT, g05.DAT\n");
  EXPECT_EQ(ReadAll(folder / "g05.DAT"), fifth);
}

// gdal_contour's short forms do what the long forms do, byte for byte.
TEST(Isocontour, ShortFormsEqualLongForms) {
  TempDir folder;
  WriteAll(folder / "g.xyz", XyzText(" ", "\n", false, ""));
  std::string holey = XyzText(" ", "\n", false, "");
  holey.replace(holey.find("\n12 6 9.375\n"), 12, "\n12 6 -9999\n");  // a node the ring at 9.5 passes
  WriteAll(folder / "h.xyz", holey);
  const struct {
    std::string grid;
    std::vector<std::string> brief, full;
    std::string output;
  } rows[] = {
      {"g.xyz", {"-i", "2", "-off", "1"}, {"--interval", "2", "--offset", "1"}, "x05.DAT"},
      {"g.xyz", {"-fl", "-1", "2.5", "-q"}, {"--levels=-1,2.5", "-q"}, "x02.DAT"},  // a negative value, then an option
      {"g.xyz", {"-fl", "1", "2.5", "4"}, {"--levels", "1,2.5,4"}, "x03.DAT"},
      {"h.xyz", {"-snodata", "-9999", "-fl", "9.5"}, {"--nodata-value", "-9999", "--levels", "9.5"}, "x01.DAT"},
      {"h.xyz", {"-b", "1", "-snodata", "-9999", "-fl", "9.5", "-o", "x.gpkg"},
       {"--band", "1", "--nodata-value", "-9999", "--levels", "9.5", "--output", "x.gpkg"}, "x.gpkg"},
      {"g.xyz", {"-fl", "3", "-a", "elev", "-3d", "--geojson", "x.json"},
       {"--levels", "3", "--attribute", "elev", "--3d", "--geojson", "x.json"}, "x.json"},
      {"g.xyz", {"-fl", "3", "-p", "-amin", "lo", "-amax", "hi", "--geojson", "x.json"},
       {"--levels", "3", "--polygons", "--amin", "lo", "--amax", "hi", "--geojson", "x.json"}, "x.json"},
  };
  for (const auto& row : rows) {
    std::string shown;
    for (const std::string& word : row.brief) shown += word + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args = {row.grid};
    if (row.output.find(".DAT") != std::string::npos) args.push_back("x");
    std::vector<std::string> brief = args, full = args;
    brief.insert(brief.end(), row.brief.begin(), row.brief.end());
    full.insert(full.end(), row.full.begin(), row.full.end());
    const Outcome a = Contour(folder, brief);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    const std::string first = ReadAll(folder / row.output);
    const Outcome b = Contour(folder, full);
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_FALSE(first.empty());
    if (row.output.find(".gpkg") == std::string::npos) {
      EXPECT_EQ(ReadAll(folder / row.output), first);
    }
    EXPECT_EQ(a.out.substr(0, a.out.find("Time:")), b.out.substr(0, b.out.find("Time:")));
  }
  // The hole is no data: its summary line, and the ring around the peak
  // at 9.5 is cut open by it (no longer closed: its ends differ).
  const Outcome hole = Contour(folder, {"h.xyz", "-snodata", "-9999", "-fl", "9.5", "--geojson", "-", "-q"});
  EXPECT_NE(hole.out.find("\"LineString\""), std::string::npos) << hole.out;
  const Outcome whole = Contour(folder, {"g.xyz", "-fl", "9.5", "--geojson", "-", "-q"});
  EXPECT_NE(hole.out, whole.out);
  EXPECT_NE(Contour(folder, {"h.xyz", "-snodata", "-9999", "-fl", "9.5"}).out.find(
                "NODATA: 1 node without data (a cell with such a corner gives no line)\n"),
            std::string::npos);
  // With the -a name and -3d, each line's points carry the level.
  ASSERT_EQ(Contour(folder, {"g.xyz", "-fl", "3", "-a", "elev", "-3d", "--geojson", "x.json"}).exitCode, 0);
  EXPECT_NE(ReadAll(folder / "x.json").find("\"elev\":3"), std::string::npos);
  EXPECT_NE(ReadAll(folder / "x.json").find(",3]"), std::string::npos);
}

// The map's and the GeoJSON's options reach them.
TEST(Isocontour, MapAndGeoJsonOptions) {
  TempDir folder;
  WriteGeoTiff(folder / "hill.tif", kColumns, kRows, Hill);
  const Outcome map = Contour(folder, {"hill.tif", "-fl", "5", "--svg", "m.svg", "--png", "m.png", "--title",
                                       "The hill", "--width", "400", "--aspect", "equal", "-q"});
  ASSERT_EQ(map.exitCode, 0) << map.err;
  EXPECT_NE(ReadAll(folder / "m.svg").find("The hill"), std::string::npos);
  const std::string png = ReadAll(folder / "m.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ((static_cast<unsigned char>(png[18]) << 8) | static_cast<unsigned char>(png[19]), 400);  // IHDR width
  // UTM 33N: the projected GeoJSON names its system, --rfc7946 gives
  // longitude and latitude near 15 degrees east, and no crs member.
  ASSERT_EQ(Contour(folder, {"hill.tif", "-fl", "5", "--geojson", "utm.json", "-q"}).exitCode, 0);
  EXPECT_NE(ReadAll(folder / "utm.json").find("EPSG::32633"), std::string::npos);
  const Outcome lonLat = Contour(folder, {"hill.tif", "-fl", "5", "--geojson", "-", "--rfc7946", "-q"});
  ASSERT_EQ(lonLat.exitCode, 0) << lonLat.err;
  EXPECT_EQ(lonLat.out.find("\"crs\""), std::string::npos);
  const std::size_t at = lonLat.out.find("\"coordinates\":[[");
  ASSERT_NE(at, std::string::npos) << lonLat.out;
  const double longitude = std::stod(lonLat.out.substr(at + 16));
  EXPECT_GT(longitude, 10);
  EXPECT_LT(longitude, 16);
}

TEST(Isocontour, UsageErrorsSayWhatToType) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"g.xyz", "--interal", "5"}, "unknown option --interal: did you mean --interval?"},
      {{"g.xyz", "-interval", "5"}, "unknown option -interval: did you mean --interval?"},
      {{"g.xyz", "--geojsn", "x"}, "unknown option --geojsn: did you mean --geojson?"},
      {{"g.xyz", "--frobnicate"}, "unknown option --frobnicate"},
      {{"g.xyz", "--offset", "5"}, "--offset needs --interval: the levels lie at OFFSET + k * STEP"},
      {{"g.xyz", "-off", "5", "--count", "3"}, "--offset needs --interval: the levels lie at OFFSET + k * STEP"},
      {{"g.xyz", "--count", "2", "-i", "1"}, "--interval, --levels and --count are alternatives: give one"},
      {{"g.xyz", "--svg", "-", "--png", "-"}, "only one of --geojson, --csv, --svg and --png can be - (standard output)"},
      {{"g.xyz", "a", "b"}, "more than GRID and OUTPUT_BASE given"},
      {{"g.xyz", "-i", "-2"}, "--interval: '-2' is not a positive step"},
      {{"g.xyz", "--show-form"}, "--show-form is gone: isocontour contours in-process and shows no isoliner screen"},
      {{}, "no GRID given"},
  };
  TempDir folder;
  WriteAll(folder / "g.xyz", XyzText(" ", "\n", false, ""));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.err);
    const Outcome run = Contour(folder, row.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "isocontour: " + row.err + "\nTry 'isocontour --help'.\n");
  }
  EXPECT_EQ(Names(folder), std::set<std::string>{"g.xyz"});
}

// "-" in reads standard input; "-" out writes standard output, the summary
// then on standard error.
TEST(Isocontour, StandardInputAndOutput) {
  TempDir folder;
  WriteAll(folder / "g.xyz", XyzText(" ", "\n", false, ""));
  Program piped({"/bin/sh", "-c", "cat g.xyz | '" + BinPath("isocontour") + "' - --geojson - -fl 3"}, folder);
  ASSERT_EQ(piped.Wait(60000), 0) << piped.Errors();
  EXPECT_EQ(piped.Output().rfind("{\"type\":\"FeatureCollection\"", 0), 0u) << piped.Output().substr(0, 200);
  EXPECT_NE(piped.Errors().find("Grid: x y z text, 30 x 20 nodes from (0, 0) every 1 x 1"), std::string::npos)
      << piped.Errors();
  EXPECT_NE(piped.Errors().find("Written: -\n"), std::string::npos) << piped.Errors();
  // The same lines as from the file (the next run's output takes the place of this one's).
  const std::string lines = piped.Output();
  ASSERT_EQ(Contour(folder, {"g.xyz", "--geojson", "f.json", "-fl", "3", "-q"}).exitCode, 0);
  EXPECT_EQ(lines, ReadAll(folder / "f.json"));
  // A raster on standard input goes to GDAL as it is.
  WriteGeoTiff(folder / "hill.tif", kColumns, kRows, Hill);
  Program raster({"/bin/sh", "-c", "cat hill.tif | '" + BinPath("isocontour") + "' - --geojson - -fl 3 -q"}, folder);
  ASSERT_EQ(raster.Wait(60000), 0) << raster.Errors();
  const std::string rasterLines = raster.Output();
  ASSERT_EQ(Contour(folder, {"hill.tif", "--geojson", "t.json", "-fl", "3", "-q"}).exitCode, 0);
  EXPECT_EQ(rasterLines, ReadAll(folder / "t.json"));
  EXPECT_NE(rasterLines.find("\"LineString\""), std::string::npos);
  // A map to standard output, as PNG.
  const Outcome png = Contour(folder, {"g.xyz", "-fl", "3", "--png", "-"});
  ASSERT_EQ(png.exitCode, 0) << png.err;
  EXPECT_EQ(png.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_NE(png.err.find("Written: -\n"), std::string::npos) << png.err;
  // Level files of standard input take the name Level.
  Program levels({"/bin/sh", "-c", "'" + BinPath("isocontour") + "' - -fl 3 -q < g.xyz"}, folder);
  ASSERT_EQ(levels.Wait(60000), 0) << levels.Errors();
  EXPECT_TRUE(Exists(folder / "Level01.DAT"));
}

TEST(Isocontour, SummaryTellsTheRun) {
  TempDir folder;
  WriteAll(folder / "g.xyz", XyzText(" ", "\n", false, ""));
  const Outcome text = Contour(folder, {"g.xyz", "-fl", "3,5", "--geojson", "o.json"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_EQ(text.out.substr(0, text.out.find("Lines:")),
            "Grid: x y z text, 30 x 20 nodes from (0, 0) every 1 x 1, z from 0 to 10\n"
            "Levels: 2 levels from the list\n  3 5\n");
  EXPECT_NE(text.out.find("\nWritten: o.json\n"), std::string::npos);
  const Outcome json = Contour(folder, {"g.xyz", "b", "-fl", "3", "--json", "--resample", "2"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"grid\":{\"form\":\"x y z text\",\"columns\":15,\"rows\":10,", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("\"levels\":[3],"), std::string::npos);
  EXPECT_NE(json.out.find("\"levelFiles\":[{\"level\":3,\"file\":\"b01.DAT\",\"segments\":"), std::string::npos);
  EXPECT_NE(json.out.find("averaged"), std::string::npos) << json.out;
  // --strips changes nothing but the note.
  const Outcome strips = Contour(folder, {"g.xyz", "s", "-fl", "3", "--strips"});
  ASSERT_EQ(strips.exitCode, 0) << strips.err;
  EXPECT_NE(strips.out.find("Note: --strips is no longer needed: every run is at full resolution\n"),
            std::string::npos);
  ASSERT_EQ(Contour(folder, {"g.xyz", "p", "-fl", "3", "-q"}).exitCode, 0);
  EXPECT_EQ(ReadAll(folder / "s01.DAT"), ReadAll(folder / "p01.DAT"));
}

// Nothing of a refused run is written, and the input stays as it was.
TEST(Isocontour, RefusedOutputsLeaveEverythingAsItWas) {
  const struct {
    const char* what;
    std::string grid;  // the input's name
    std::vector<std::string> args;
    std::string error;
  } rows[] = {
      {"the input as the GeoJSON", "g.xyz", {"g.xyz", "--geojson", "g.xyz"}, "cannot write g.xyz: it is an input"},
      {"the input as the map", "g.xyz", {"g.xyz", "--svg", "g.xyz", "--geojson", "o.json"},
       "cannot write g.xyz: it is an input"},
      {"the input as a level file", "out01.DAT", {"out01.DAT", "out"}, "cannot write out01.DAT: it is an input"},
      {"a level file as the CSV", "g.xyz", {"g.xyz", "g", "--csv", "g01.DAT"},
       "cannot write g01.DAT: it is also the output g01.DAT"},
      {"a FIFO as the GeoJSON, which no one reads", "g.xyz", {"g.xyz", "--geojson", "fifo"},
       "cannot write fifo: it is a named pipe, not a regular file"},
      {"a folder that does not exist", "g.xyz", {"g.xyz", "--geojson", "none/o.json"},
       "cannot write none/o.json: there is no folder none"},
      {"a base in a folder that does not exist", "g.xyz", {"g.xyz", "none/b"},
       "cannot write none/b01.DAT: there is no folder none"},
      // The GIS outputs' drivers and attributes are known before the grid is read.
      {"a GIS file of no known extension", "g.xyz", {"g.xyz", "-o", "o.xyz"},
       "cannot write o.xyz: no GIS format is known for its extension (name one with -f)"},
      {"a driver GDAL does not have", "g.xyz", {"g.xyz", "-o", "o.gpkg", "-f", "NoSuchDriver"},
       "cannot write o.gpkg: GDAL has no driver NoSuchDriver that writes vectors"},
      {"a driver that writes no vectors", "g.xyz", {"g.xyz", "-o", "o.gpkg", "-f", "GTiff"},
       "cannot write o.gpkg: GDAL has no driver GTiff that writes vectors"},
      {"an attribute named ID", "g.xyz", {"g.xyz", "-o", "o.gpkg", "-a", "ID"},
       "the attribute name ID is taken: every feature has an ID"},
      {"the bands' limits of one name", "g.xyz", {"g.xyz", "-o", "o.gpkg", "-p", "-amin", "z", "-amax", "z"},
       "the band's limits need two attribute names, not \"z\" twice"},
      {"a Shapefile named in capitals, which the driver writes as o.shp", "g.xyz", {"g.xyz", "-o", "o.SHP"},
       "cannot write o.SHP: the Shapefile driver would write o.shp; name it so"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir folder;
    const std::string grid = XyzText(" ", "\n", false, "");
    WriteAll(folder / row.grid, grid);
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    const Outcome run = Contour(folder, row.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "isocontour: " + row.error + "\n");
    EXPECT_EQ(run.out, "") << "refused only after the work";
    EXPECT_EQ(ReadAll(folder / row.grid), grid);
    EXPECT_EQ(Names(folder), (std::set<std::string>{row.grid, "fifo"}));
  }
}

// Every output named as a symbolic link: the link is replaced by the new
// file, and the file it led to is not written through.
TEST(Isocontour, OutputsNamedAsLinksReplaceTheLinkNotItsTarget) {
  TempDir folder;
  WriteAll(folder / "g.xyz", XyzText(" ", "\n", false, ""));
  const std::vector<std::string> outputs = {"o.svg", "o.png", "o.geojson", "o.csv", "o.gpkg", "g01.DAT"};
  for (const std::string& name : outputs) {
    WriteAll(folder / ("victim-" + name), "the victim's " + name);
    ASSERT_EQ(symlink(("victim-" + name).c_str(), (folder / name).c_str()), 0);
  }
  const Outcome run = Contour(folder, {"g.xyz", "g", "-q", "--svg", "o.svg", "--png", "o.png", "--geojson",
                                       "o.geojson", "--csv", "o.csv", "-o", "o.gpkg"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const std::string& name : outputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadAll(folder / ("victim-" + name)), "the victim's " + name);
    struct stat status {};
    ASSERT_EQ(lstat((folder / name).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_GT(status.st_size, 0);
  }
}

// Grids that declare or imply more than they hold, or values a stored real
// cannot hold: refused at once with what is wrong, in an address space far
// smaller than what they imply, and nothing written.
TEST(Isocontour, HostileGridsAreRefusedAtOnceInBoundedMemory) {
  TempDir folder;
  WriteAll(folder / "sparse.xyz", "0 0 1\n2 0 2\n200000000 0 3\n0 1 4\n");
  WriteAll(folder / "far.xyz", "0 0 1\n1 0 2\n1000000000 0 3\n0 1 4\n1 1 5\n");
  WriteAll(folder / "long.xyz", "1 2 ");
  ASSERT_EQ(truncate((folder / "long.xyz").c_str(), 2LL << 30), 0);  // one line of 2 GiB, sparse
  WriteAll(folder / "coordinate.xyz", "0 0 1\n1e300 0 2\n0 1 3\n1e300 1 4\n");
  WriteAll(folder / "value.xyz", "0 0 1\n1 0 2\n0 1 3\n1 1 1e308\n");
  WriteAll(folder / "denormal.xyz", "0 0 1\n1e-40 0 2\n0 1e-40 3\n1e-40 1e-40 4\n");
  WriteAll(folder / "hole.xyz", "0 0 1\n1 0 2\n0 1 3\n");
  std::string nodes;
  for (int n = 0; n < 8000; ++n) nodes += std::to_string(n % 2000) + " " + std::to_string(n / 2000) + " 1\r\n";
  WriteAll(folder / "nodes.dat", nodes);
  WriteAll(folder / "wide.asc", "ncols 10000000000\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3 4\n");
  WriteAll(folder / "huge.vrt",
           "<VRTDataset rasterXSize=\"1000000\" rasterYSize=\"100000000\">"
           "<VRTRasterBand dataType=\"Float32\" band=\"1\"></VRTRasterBand></VRTDataset>");
  {
    // 1e6 x 1e6 cells that take no room on disk.
    GDALAllRegister();
    const char* options[] = {"SPARSE_OK=TRUE", "TILED=YES", "BIGTIFF=YES", nullptr};
    GDALDatasetH tiff = GDALCreate(GDALGetDriverByName("GTiff"), (folder / "sparse.tif").c_str(), 1000000, 1000000,
                                   1, GDT_Float32, const_cast<char**>(options));
    ASSERT_NE(tiff, nullptr);
    GDALClose(tiff);
  }
  const std::set<std::string> inputs = Names(folder);
  const std::string range = "is outside the range of a stored real (magnitudes from 2.9E-39 to 1.7E+38, or 0)";
  const struct {
    std::vector<std::string> args;
    std::string error;  // the first line of standard error, whole or (ending in "...") its start
  } rows[] = {
      {{"sparse.xyz"},
       "sparse.xyz: 199999998 nodes missing: the 4 node lines are not a regular grid of 100000001 x 2 nodes "
       "(x from 0 by 2, y from 0 by 1)"},
      {{"far.xyz"},
       "far.xyz: 1999999997 nodes missing: the 5 node lines are not a regular grid of 1000000001 x 2 nodes "
       "(x from 0 by 1, y from 0 by 1)"},
      {{"long.xyz", "--format", "xyz"}, "long.xyz:1: the line is longer than 1048576 bytes (1 MiB)"},
      {{"coordinate.xyz"}, "coordinate.xyz:2: x = '1e300' " + range},
      {{"value.xyz"}, "value.xyz:4: z = '1e308' " + range},
      {{"denormal.xyz"}, "denormal.xyz:2: x = '1e-40' " + range},
      {{"hole.xyz", "--nodata", "1e300"}, "--nodata 1e+300: the fill value " + range},
      {{"hole.xyz", "--nodata", "-inf"}, "--nodata: '-inf' is not a number"},
      {{"nodes.dat", "--format", "lines", "--size", "202x32767"},
       "nodes.dat: 8000 node lines after the 0 skipped, where 202 x 32767 = 6618934 are needed"},
      {{"wide.asc"}, "wide.asc: ncols x nrows = 10000000000 x 2 values, more than the file's 69 bytes can hold"},
      {{"huge.vrt"}, "huge.vrt: 1000000 x 100000000 nodes; isocontour holds at most ..."},
      {{"sparse.tif"}, "sparse.tif: 1000000 x 1000000 nodes; isocontour holds at most ..."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.front());
    std::string command = "exec " + Quoted(BinPath("isocontour"));
    for (const std::string& word : row.args) command += " " + Quoted(word);
#if !defined(__SANITIZE_ADDRESS__)  // its shadow memory needs a vast address space
    command = "ulimit -v 1500000 && " + command;  // 1.5 GB
#endif
    Program program({"/bin/sh", "-c", command}, folder);
    EXPECT_EQ(program.Wait(60000), 2);
    const std::string errors = program.Errors();
    const std::string first = "isocontour: " + row.error;
    if (first.size() > 3 && first.compare(first.size() - 3, 3, "...") == 0) {
      EXPECT_EQ(errors.rfind(first.substr(0, first.size() - 3), 0), 0u) << errors;
    } else {
      EXPECT_EQ(errors.substr(0, errors.find('\n')), first);
    }
    EXPECT_EQ(Names(folder), inputs);
  }
}

// A write past the file size limit fails with its reason; the earlier file
// of the name stays whole, no temporary is left.
TEST(Isocontour, FileSizeLimitSaysWhy) {
  TempDir folder;
  WriteAll(folder / "g.xyz", XyzText(" ", "\n", false, ""));
  WriteAll(folder / "g01.DAT", "earlier\r\n");
  Program limited({"/bin/sh", "-c", "ulimit -f 2 && exec '" + BinPath("isocontour") + "' g.xyz -i 0.25 -q"}, folder);
  EXPECT_EQ(limited.Wait(60000), 1);
  EXPECT_NE(limited.Errors().find("File too large"), std::string::npos) << limited.Errors();
  EXPECT_EQ(ReadAll(folder / "g01.DAT"), "earlier\r\n");
  // None of the run's files is kept: they could not all be whole.
  EXPECT_EQ(Names(folder), (std::set<std::string>{"g.xyz", "g01.DAT"}));
}

// Every kind of output on a full file system (a tmpfs of its own in a mount
// namespace) over a good earlier file: the reason said, the earlier file
// whole, no temporary left.
TEST(Isocontour, AFullFileSystemLeavesEveryEarlierOutputWhole) {
  TempDir folder;
  std::string grid = "ncols 100\nnrows 80\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
  for (int j = 0; j < 80; ++j) {
    for (int i = 0; i < 100; ++i) grid += std::to_string(std::lround(100 * std::sin(i / 5.0) * std::cos(j / 5.0))) + " ";
    grid += "\n";
  }
  WriteAll(folder / "g.asc", grid);
  ASSERT_EQ(mkdir((folder / "full").c_str(), 0700), 0);
  const struct {
    std::string args;
    std::string name;  // the output that cannot be written
  } rows[] = {
      {"--geojson o.geojson", "o.geojson"}, {"--csv o.csv", "o.csv"}, {"-o o.gpkg", "o.gpkg"},
      {"-o o.shp", "o.shp"},                {"g", "g01.DAT"},         {"--svg o.svg", "o.svg"},
      {"--png o.png", "o.png"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args);
    // What is left can be seen only inside the namespace: the script says it.
    const std::string script =
        "mount --make-rprivate / && mount -t tmpfs -o size=1m tmpfs full || exit 77\n"
        "cd full && cp ../g.asc . && echo earlier > " + row.name + " && (cat /dev/zero > fill) 2>/dev/null\n" +
        Quoted(BinPath("isocontour")) + " g.asc -i 10 -q " + row.args + " 2>&1\n"
        "echo \"exit $?\"; ls -A; cat " + row.name + "\n";
    Program program({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script}, folder);
    const int code = program.Wait(60000);
    if (code == 77) GTEST_SKIP() << "no right to mount a tmpfs in a mount namespace";
    EXPECT_EQ(code, 0) << program.Errors();
    const std::set<std::string> names = {"fill", "g.asc", row.name};
    std::string listing;
    for (const std::string& name : names) listing += name + "\n";
    EXPECT_EQ(program.Output(), "isocontour: cannot write " + row.name + ": No space left on device\nexit 1\n" +
                                    listing + "earlier\n");
  }
}

// A raster whose level files take many passes of the engine: a narrow cone
// 5000 high on a flat plain, so that each of thousands of levels is one
// small ring.
void WriteLargeRaster(const TempDir& folder) {
  WriteGeoTiff(folder / "big.tif", 3000, 2000, [](int i, int j) {
    return std::max(0.0, 5000 - 100 * std::hypot(i - 1500, j - 1000));
  });
}

// Every signal that ends the program, while the engine writes level files
// and while standard input is read: the shells' exit code, nothing left.
TEST(Isocontour, SignalsEndTheRunAndLeaveNothing) {
  TempDir folder;
  WriteLargeRaster(folder);
  const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& [signal, code] : signals) {
    SCOPED_TRACE(signal);
    Program program({BinPath("isocontour"), "big.tif", "-i", "5", "-off", "0.5"}, folder);
    // The level files' temporaries exist once the engine runs.
    bool started = false;
    for (int wait = 0; wait < 6000 && !started; ++wait) {
      started = Names(folder).size() > 1;
      if (!started) usleep(5000);
    }
    ASSERT_TRUE(started);
    program.Signal(signal);
    EXPECT_EQ(program.Wait(20000), code);
    EXPECT_EQ(Names(folder), std::set<std::string>{"big.tif"});
  }
  // Reading standard input that never ends.
  const std::string fifo = folder / "feed";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int feed = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(feed, 0);
  ASSERT_EQ(write(feed, "0 0 1\n1 0 2\n", 12), 12);
  Program reading({"/bin/sh", "-c", "exec '" + BinPath("isocontour") + "' - < feed"}, folder);
  usleep(300000);
  reading.Signal(SIGTERM);
  EXPECT_EQ(reading.Wait(20000), 143);
  close(feed);
}

// A stop signal while the GIS files are closed and put in place, one after
// another: each is put in place whole (a Shapefile with all its files) or
// not at all, and no folder a dataset was made in stays behind.
TEST(Isocontour, SignalsWhileGisFilesArePlacedLeaveNothing) {
  TempDir folder;
  // Many small rings, so that closing a GeoPackage takes a good while.
  std::string grid = "ncols 800\nnrows 500\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
  for (int j = 0; j < 500; ++j) {
    for (int i = 0; i < 800; ++i) {
      char value[24];
      std::snprintf(value, sizeof value, "%s%.2f", i ? " " : "", 100 * std::sin(i / 2.0) * std::cos(j / 2.0));
      grid += value;
    }
    grid += "\n";
  }
  WriteAll(folder / "w.asc", grid);
  const std::vector<std::string> shapefile = {"b.shp", "b.dbf", "b.shx"};
  const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& [signal, code] : signals) {
    SCOPED_TRACE(signal);
    std::filesystem::remove(folder / "a.gpkg");
    for (const std::string& name : shapefile) WriteAll(folder / name, "earlier " + name);
    WriteAll(folder / "c.gpkg", "earlier c.gpkg");
    Program program({BinPath("isocontour"), "w.asc", "-i", "20", "-q", "-o", "a.gpkg", "-o", "b.shp", "-o", "c.gpkg"},
                    folder);
    // a.gpkg in place: the others are being closed and placed.
    bool placed = false;
    for (int wait = 0; wait < 12000 && !placed; ++wait) {
      placed = Exists(folder / "a.gpkg");
      if (!placed) usleep(5000);
    }
    ASSERT_TRUE(placed);
    program.Signal(signal);
    EXPECT_EQ(program.Wait(60000), code) << program.Errors();
    EXPECT_EQ(Names(folder), (std::set<std::string>{"w.asc", "a.gpkg", "b.shp", "b.dbf", "b.shx", "c.gpkg"}));
    // A close under way when the signal came is finished and put in place.
    const std::string last = ReadAll(folder / "c.gpkg");
    EXPECT_TRUE(last == "earlier c.gpkg" || last.rfind("SQLite format 3", 0) == 0) << last.substr(0, 40);
    const bool shapefileKept = ReadAll(folder / "b.shp") == "earlier b.shp";
    for (const std::string& name : shapefile) {
      EXPECT_EQ(ReadAll(folder / name) == "earlier " + name, shapefileKept) << name;
    }
  }
}

// On a terminal, the progress line is drawn on standard error and gone at the end.
TEST(Isocontour, ProgressOnATerminal) {
  TempDir folder;
  WriteLargeRaster(folder);
  PtyOptions options;
  options.workDir = folder.Path();
  PtyProgram program({BinPath("isocontour"), "big.tif", "-i", "2", "-off", "0.5"}, options);
  EXPECT_TRUE(program.WaitForText("level files: ", 60000)) << program.Screen();
  EXPECT_NE(program.Screen().find(" % done, 2500 levels, "), std::string::npos) << program.Screen();
  EXPECT_EQ(program.Wait(120000), 0);
  EXPECT_NE(program.Output().find('\r'), std::string::npos);
  EXPECT_EQ(program.Screen().find("level files: "), std::string::npos) << program.Screen();
  // --quiet: no line at all.
  PtyProgram quiet({BinPath("isocontour"), "big.tif", "q", "-i", "10", "-off", "0.5", "-q"}, options);
  EXPECT_EQ(quiet.Wait(120000), 0);
  EXPECT_EQ(quiet.Output(), "");
}

TEST(Isocontour, HelpAndVersion) {
  TempDir folder;
  const Outcome help = Contour(folder, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: isocontour [options] GRID [OUTPUT_BASE | OUTPUT.gpkg", 0), 0u);
  // Every option of the table is in the help.
  for (const char* option : {"-i,", "-off,", "-fl,", "-b,", "-snodata,", "-a,", "-f,", "-3d,", "-p,", "-amin,",
                             "-amax,", "-q,", "-o,", "--rfc7946", "--aspect", "--title", "--width", "--resample",
                             "--nodata-value", "--strips", "--labels", "--json"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Outcome version = Contour(folder, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("isocontour ", 0), 0u);
}

}  // namespace
