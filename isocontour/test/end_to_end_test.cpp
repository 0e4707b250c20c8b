// isocontour through the real programs: the same hill in every input form
// gives the same level files as isoliner run by hand under isohost, and
// every refusal says exactly why.
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <filesystem>
#include <sstream>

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

// A north-up GeoTIFF of the hill made through the GDAL library.
void WriteGeoTiff(const std::string& name) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  ASSERT_NE(driver, nullptr);
  GDALDatasetH dataset = GDALCreate(driver, name.c_str(), kColumns, kRows, 1, GDT_Float64, nullptr);
  ASSERT_NE(dataset, nullptr);
  double transform[6] = {-0.5, 1, 0, kRows - 0.5, 0, -1};
  GDALSetGeoTransform(dataset, transform);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32633);
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  GDALSetProjection(dataset, wkt);
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
  std::vector<double> rows;
  for (int r = 0; r < kRows; ++r) {
    for (int i = 0; i < kColumns; ++i) rows.push_back(Hill(i, kRows - 1 - r));  // row 0 is the north
  }
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, kColumns, kRows, rows.data(), kColumns,
                         kRows, GDT_Float64, 0, 0),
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

std::string Levels(const TempDir& folder, const std::string& base, int count) {
  std::string all;
  for (int r = 1; r <= count; ++r) {
    const std::string name = folder / (base + (r < 10 ? "0" : "") + std::to_string(r) + ".DAT");
    EXPECT_TRUE(Exists(name)) << name;
    all += "== " + std::to_string(r) + "\n" + ReadAll(name);
  }
  return all;
}

TEST(Isocontour, SameHillInEveryFormGivesIsolinersOwnLevelFiles) {
  TempDir folder;
  WriteAll(folder / "lf.xyz", XyzText(" ", "\n", true, ""));
  WriteAll(folder / "crlf.csv", XyzText(",", "\r\n", false, "x,y,height"));
  WriteAll(folder / "hill.asc", EsriAscii());
  WriteGeoTiff(folder / "hill.tif");
  const std::vector<std::pair<std::string, std::vector<std::string>>> inputs = {
      {"lf", {"lf.xyz", "lf", "--levels", "1,2,3,4,5,6,7,8,9"}},
      {"crlf", {"crlf.csv", "crlf", "--column", "height", "--count", "9"}},
      {"asc", {"hill.asc", "asc", "--levels", "1,2,3,4,5,6,7,8,9"}},
      {"tif", {"hill.tif", "tif", "--count", "9"}},
  };
  std::string first;
  for (const auto& [base, args] : inputs) {
    SCOPED_TRACE(base);
    const Outcome run = Contour(folder, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // --count 9 across the hill's 0 to 10 is 1 ... 9 as well.
    const std::string levels = Levels(folder, base, 9);
    if (base == "lf") first = levels;
    EXPECT_TRUE(levels == first);  // not printed: thousands of lines
  }
  // --count 9 over 0..10 is 1..9; the raster's reference system is named.
  EXPECT_NE(Contour(folder, {"hill.tif", "tif", "--count", "9", "--geojson", "t.json"}).out.find("EPSG:32633"),
            std::string::npos);
  EXPECT_NE(ReadAll(folder / "t.json").find("\"crs\":{\"type\":\"name\",\"properties\":{\"name\":\"EPSG:32633\"}}"),
            std::string::npos);

  // isoliner by hand on the converted grid: the settings typed into a file,
  // Execute Yes and Return piped into isohost.
  WriteAll(folder / "$ISOL$.CFG",
           "lf-grid.dat\r\nHand\r\n3\r\n0\r\n30\r\n20\r\n-1\r\n-1\r\n1\r\n1\r\n1\r\n1\r\n9\r\n"
           "100\r\n100\r\n10\r\n10\r\nNo\r\nYes\r\n");
  Program host({"/bin/sh", "-c", "printf 'Y\\r' | '" + BinPath("isohost") + "' --no-svg"}, folder);
  ASSERT_EQ(host.Wait(60000), 0) << host.Errors();
  EXPECT_TRUE(Levels(folder, "Hand", 9) == first);
  // Every form's converted grid is the same file, in gridmaker's line form,
  // the south-west node first (the raster's last row).
  const std::string grid = ReadAll(folder / "lf-grid.dat");
  for (const char* other : {"crlf-grid.dat", "asc-grid.dat", "tif-grid.dat"}) {
    EXPECT_EQ(ReadAll(folder / other), grid) << other;
  }
  // (the north-west node holds 0.125).
  EXPECT_EQ(grid.substr(0, 52), " 0.000000000E+00  0.000000000E+00  1.000000000E+00\r\n");
}

// The user's settings file is moved aside for the job and put back byte
// for byte; without one, the folder is left without one.
TEST(Isocontour, SettingsFileOfTheUserIsPutBack) {
  TempDir folder;
  WriteAll(folder / "hill.xyz", XyzText(" ", "\n", false, ""));
  const std::string mine = "Mine.dat\r\nMine\r\n1\r\n";
  WriteAll(folder / "$ISOL$.CFG", mine);
  ASSERT_EQ(Contour(folder, {"hill.xyz", "-q"}).exitCode, 0);
  EXPECT_EQ(ReadAll(folder / "$ISOL$.CFG"), mine);
  // A link stays a link to the same file, untouched; a folder stays a folder.
  std::filesystem::remove(folder / "$ISOL$.CFG");
  WriteAll(folder / "target.txt", mine);
  std::filesystem::create_symlink("target.txt", folder / "$ISOL$.CFG");
  ASSERT_EQ(Contour(folder, {"hill.xyz", "-q"}).exitCode, 0);
  EXPECT_EQ(std::filesystem::read_symlink(folder / "$ISOL$.CFG"), "target.txt");
  EXPECT_EQ(ReadAll(folder / "target.txt"), mine);
  std::filesystem::remove(folder / "$ISOL$.CFG");
  std::filesystem::remove(folder / "target.txt");
  std::filesystem::create_directory(folder / "$ISOL$.CFG");
  WriteAll(folder / "$ISOL$.CFG/inside", mine);
  ASSERT_EQ(Contour(folder, {"hill.xyz", "-q"}).exitCode, 0);
  EXPECT_EQ(ReadAll(folder / "$ISOL$.CFG/inside"), mine);
  std::filesystem::remove_all(folder / "$ISOL$.CFG");
  ASSERT_EQ(Contour(folder, {"hill.xyz", "-q"}).exitCode, 0);
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "hill.xyz" || name == "hill-grid.dat" || name.rfind("hill", 0) == 0 || name == "stdout" ||
                name == "stderr")
        << name;
    EXPECT_EQ(name.find("ISOL"), std::string::npos) << name;
  }
}

// A settings file left aside by a job killed by SIGKILL is pointed out
// (4194305 lies above the largest process number Linux gives).
TEST(Isocontour, SettingsFileLeftAsideIsPointedOut) {
  TempDir folder;
  WriteAll(folder / "g.txt", "0 0 0\n1 0 1\n0 1 1\n1 1 2\n");
  WriteAll(folder / "$ISOL$.CFG.kept-by-isocontour-4194305", "Mine\r\n");
  const Outcome run = Contour(folder, {"g.txt", "--levels", "1", "-q"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err,
            "isocontour: warning: a settings file moved aside by an isocontour that did not end: "
            "$ISOL$.CFG.kept-by-isocontour-4194305 (rename it to $ISOL$.CFG if it is yours)\n");
}

// SIGTERM in the middle of isoliner's run: passed on to isoliner, the run
// counted as failed, and the user's settings file back in its place.
TEST(Isocontour, SignalInTheRunPutsTheSettingsFileBack) {
  TempDir folder;
  // A node-line grid long enough that the run is still going when it is seen.
  constexpr int kLongRows = 12000;
  std::string grid;
  for (int j = 0; j < kLongRows; ++j) {
    for (int i = 0; i < 202; ++i) grid += "0 0 " + std::to_string((i * 7 + j * 3) % 11) + "\r\n";
  }
  WriteAll(folder / "long.dat", grid);
  const std::string mine = "Mine.dat\r\nMine\r\n";
  WriteAll(folder / "$ISOL$.CFG", mine);
  Program program({BinPath("isocontour"), "long.dat", "--size", "202x" + std::to_string(kLongRows), "--interval",
                   "0.5", "-q"},
                  folder);
  // The user's file is moved aside once the first run begins.
  const std::string aside = folder / ("$ISOL$.CFG.kept-by-isocontour-" + std::to_string(program.Pid()));
  ASSERT_TRUE(WaitForFile(aside, 60000));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(60000), 1);
  // In a run isoliner ends by the signal; between the two runs none starts.
  const std::string errors = program.Errors();
  EXPECT_TRUE(errors == "isocontour: isoliner was killed by signal 15 (Terminated)\n" ||
              errors == "isocontour: stopped by SIGTERM before run 2 of 2\n")
      << errors;
  EXPECT_EQ(ReadAll(folder / "$ISOL$.CFG"), mine);
  EXPECT_FALSE(Exists(aside));
}

struct Case {
  const char* what;
  std::string file;
  std::string content;
  std::vector<std::string> args;
  int exitCode;
  std::string err;  // standard error, exactly
  std::string out = {};       // a line the summary holds ("" when none is checked)
  std::string lastFile = {};  // a level file that must exist, headed by its level
  std::string lastLevel = {};
};

std::string Rows(int columns, int rows) {
  std::string text;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) text += std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(i + j) + "\n";
  }
  return text;
}

TEST(Isocontour, OutcomesOfGridsAndLevels) {
  const std::vector<Case> cases = {
      {"irregular", "g.txt", "0 0 1\n1 0 1\n2 0 1\n2.5 0 1\n0 1 1\n1 1 1\n2 1 1\n2.5 1 1\n", {"g.txt"}, 2,
       "isocontour: g.txt:4: x = 2.5 is off the spacing of the other nodes (1 from 0): not a regular grid\n"},
      {"missing node", "g.txt", "0 0 1\n1 0 1\n0 1 1\n", {"g.txt"}, 2,
       "isocontour: g.txt: the node x = 1, y = 1 is missing (1 of the 2 x 2 nodes has no line)\n"},
      {"repeated node", "g.txt", "x y z\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n1 0 2\n", {"g.txt"}, 2,
       "isocontour: g.txt:6: the node x = 1, y = 0 is there already, from line 3\n"},
      {"not a number", "g.txt", "0 0 1\n1 0 x1\n", {"g.txt"}, 2, "isocontour: g.txt:2: 'x1' is not a number\n"},
      {"NODATA refused", "g.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9\n1 -9\n-9 4\n",
       {"g.asc"}, 2, "isocontour: g.asc: 2 nodes are NODATA; give --nodata VALUE to fill them\n"},
      {"NODATA filled", "g.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9\n1 -9\n-9 4\n",
       {"g.asc", "--nodata", "0", "--levels", "2"}, 0, "", "NODATA: 2 nodes filled with 0\n", "g01.DAT",
       " 2.0000000E+0000"},
      {"203 columns resampled", "g.txt", Rows(203, 3), {"g.txt", "--levels", "100"}, 0, "",
       "Note: resampled from 203 to 202 columns by averaging (isoliner takes at most 202 nodes a row)\n", "g01.DAT",
       " 1.0000000E+0002"},
      {"203 columns in strips", "g.txt", Rows(203, 3), {"g.txt", "--levels", "100", "--strips"}, 0, "",
       "Note: 2 strips of at most 202 columns, each sharing its last column with the next; level files named per "
       "strip\n",
       "g-s2-01.DAT", " 1.0000000E+0002"},
      {"21 levels by interval", "g.txt", Rows(5, 5), {"g.txt", "--interval", "0.4"}, 0, "",
       "Levels: 21 levels every 0.4 from offset 0, in 2 runs\n", "g21.DAT", " 8.0000000E+0000"},
      {"21 levels", "g.txt", Rows(5, 5), {"g.txt", "--count", "21"}, 0, "",
       "Levels: 21 levels evenly inside the data range, in 2 runs\n", "g21.DAT", " 7.6363636E+0000"},
      {"45 levels", "g.txt", Rows(5, 5), {"g.txt", "--count", "45"}, 0, "",
       "Levels: 45 levels evenly inside the data range, in 3 runs\n", "g45.DAT", " 7.8260870E+0000"},
      {"an uneven list", "g.txt", Rows(5, 5), {"g.txt", "--levels", "1,2,3,5,7"}, 0, "",
       "Levels: 5 levels from the list, in 2 runs\n", "g05.DAT", " 7.0000000E+0000"},
      {"no level reaches the grid", "g.txt", Rows(3, 3), {"g.txt", "--levels", "50"}, 0,
       "isocontour: warning: no level reaches the grid's values\n", "", "g01.DAT", " 5.0000000E+0001"},
      {"too many rows", "g.txt", Rows(2, 32768), {"g.txt"}, 2,
       "isocontour: g.txt: 32768 rows; isoliner takes at most 32767 rows\n"},
      {"LF node lines", "g.dat", "1\n2\n3\n4\n", {"g.dat", "--size", "2x2"}, 2,
       "isocontour: g.dat: the lines end with LF alone, which isoliner reads as one line; give the file as x y z "
       "text (without --format lines, --skip or --size) to have it converted\n"},
      {"no folder for the level files", "g.txt", Rows(2, 2), {"g.txt", "out/g"}, 2,
       "isocontour: no folder out/ for the level files out/g01.DAT ...\n"},
      {"bad usage", "g.txt", "", {"g.txt", "--count", "2", "--interval", "1"}, 2,
       "isocontour: --interval, --levels and --count are alternatives: give one\nTry 'isocontour --help'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    WriteAll(folder / c.file, c.content);
    const Outcome run = Contour(folder, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, c.err);
    if (!c.out.empty()) {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    }
    if (!c.lastFile.empty()) {
      EXPECT_EQ(ReadAll(folder / c.lastFile).substr(0, 18), c.lastLevel + "\r\n");
    }
  }
}

// A node-line grid is given to isoliner as it is; a line it cannot read
// becomes a line naming the file and the row, and the run counts as failed.
TEST(Isocontour, NodeLineGridAndIsolinersMessages) {
  TempDir folder;
  WriteAll(folder / "n.dat", "h\r\n0 0 1\r\n1 0 2\r\n0 1 3\r\n1 1 4\r\n");
  Outcome run = Contour(folder, {"n.dat", "--skip", "1", "--size", "2x2", "--levels", "2.5"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadAll(folder / "n01.DAT").substr(0, 18), " 2.5000000E+0000\r\n");
  EXPECT_GT(ReadAll(folder / "n01.DAT").size(), 18u);
  WriteAll(folder / "n.dat", "0 0 1\r\n1 0 2,5\r\n0 1 3\r\n1 1 4\r\n");
  run = Contour(folder, {"n.dat", "--size", "2x2", "--levels", "2.5"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "isocontour: n.dat: row 1: File read error ! (a node line there holds a number isoliner cannot read)\n");
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A bowl of 4 x 4 nodes: each level is one closed ring of 20 segments, the
// exports join them whole and keep isoliner's texts.
TEST(Isocontour, ExportsJoinTheLevelFilesLines) {
  TempDir folder;
  std::string bowl;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) bowl += Text(i) + " " + Text(j) + " " + Text((i - 1.5) * (i - 1.5) + (j - 1.5) * (j - 1.5)) + "\n";
  }
  WriteAll(folder / "bowl.xyz", bowl);
  const Outcome run = Contour(folder, {"bowl.xyz", "--levels", "1,2", "--geojson", "b.json", "--csv", "b.csv", "--svg",
                                       "b.svg", "--png", "b.png", "-q"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string json = ReadAll(folder / "b.json");
  EXPECT_EQ(Count(json, "{\"type\":\"Feature\",\"properties\":{\"level\":"), 2u);
  const std::string ring = "{\"type\":\"Feature\",\"properties\":{\"level\":1.0000000E+0000},\"geometry\":{\"type\":"
                           "\"LineString\",\"coordinates\":[[1.0000000E+0000,7.5000000E-0001],[8.7500000E-0001,8.7500000E-0001],";
  EXPECT_NE(json.find(ring), std::string::npos) << json;
  // The ring closes on the first point of the level file's first segment.
  EXPECT_NE(json.find("[1.2500000E+0000,7.5000000E-0001],[1.0000000E+0000,7.5000000E-0001]]}}"), std::string::npos);
  const std::string csv = ReadAll(folder / "b.csv");
  EXPECT_EQ(csv.rfind("level,line,x,y\n1.0000000E+0000,1,1.0000000E+0000,7.5000000E-0001\n", 0), 0u);
  EXPECT_EQ(Count(csv, "\n"), 1u + 2 * 21);  // the header, then two rings of 21 points
  EXPECT_EQ(Count(csv, "2.0000000E+0000,2,"), 21u);
  EXPECT_NE(ReadAll(folder / "b.svg").find("<svg"), std::string::npos);
  EXPECT_EQ(ReadAll(folder / "b.svg").find("mask=\"url(#label-gaps)\""), std::string::npos);
  EXPECT_EQ(ReadAll(folder / "b.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  // --labels: the lines are broken under labels, as isohost --labels draws them.
  const Outcome labelled = Contour(folder, {"bowl.xyz", "--levels", "1,2", "--svg", "l.svg", "--labels", "-q"});
  ASSERT_EQ(labelled.exitCode, 0) << labelled.err;
  EXPECT_NE(ReadAll(folder / "l.svg").find("mask=\"url(#label-gaps)\""), std::string::npos);
}

// --show-form: isoliner's own screen, form and all, on standard output.
TEST(Isocontour, ShowFormCopiesIsolinersScreen) {
  TempDir folder;
  WriteAll(folder / "g.txt", "0 0 0\n1 0 1\n0 1 1\n1 1 2\n");
  const Outcome run = Contour(folder, {"g.txt", "--levels", "1", "--show-form"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Input file  : g-grid.dat"), std::string::npos);
  EXPECT_NE(run.out.find("Execute : "), std::string::npos);
  EXPECT_NE(run.out.find("\nLevels: 1 level from the list\n"), std::string::npos);
}

TEST(Isocontour, HelpAndVersion) {
  TempDir folder;
  const Outcome help = Contour(folder, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: isocontour [options] GRID [OUTPUT_BASE]\n", 0), 0u);
  const Outcome version = Contour(folder, {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("isocontour ", 0), 0u);
}

}  // namespace
