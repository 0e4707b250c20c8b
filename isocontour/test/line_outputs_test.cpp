// The GIS outputs of a run: every output gets the same features with the
// same IDs, the CRS as RFC 7946 or the 2008 member asks, a failure of any
// output leaves every earlier file, and the engine's sinks hand lines and
// bands on with the bands' limits.
#include <gdal.h>
#include <ogr_api.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contour/bands.h"
#include "isocontour/gdal_module.h"
#include "isocontour/outputs.h"
#include "syscalls/syscalls.h"
#include "testing/json.h"
#include "testing/testing.h"

namespace {

// One line to be written: x and y run in parallel and must be equally long and not empty, since
// Write passes one size for both and reads the front and back of x. A ring repeats its first point
// as its last.
struct Line {
  double level;
  std::vector<double> x, y;
};

// Three lines at two levels: a closed ring and two open lines.
const std::vector<Line> kLines = {
    {100, {0.5, 1, 0.5, 0, 0.5}, {1, 1.5, 2, 1.5, 1}},
    {100, {2, 2.25}, {0, 0.75}},
    {200, {0.30000000000000004, 1e-7}, {3, 2.5}},
};

// What Open and Finish said ("" when all was written).
std::string Write(const OutputOptions& options, const std::vector<Line>& lines,
                  std::vector<std::string>* written = nullptr) {
  LineOutputs outputs;
  std::string error;
  // Each early return destroys the LineOutputs without a successful Finish, and that is how the
  // tests of failures check that earlier files stay.
  if (!outputs.Open(options, error)) return error;
  for (const Line& line : lines) {
    if (!outputs.TakeLine(line.level == 100 ? 0 : 1, line.level, line.x.data(), line.y.data(), line.x.size(),
                          line.x.front() == line.x.back())) {
      // A refused line leaves its reason in the object, not in the local error, which only Open
      // and Finish fill.
      return outputs.error();
    }
  }
  std::vector<std::string> names;
  if (!outputs.Finish(names, error)) return error;
  if (written) *written = names;
  return "";
}

JsonValue ReadJson(const std::string& path) {
  JsonValue root;
  // A parse failure is recorded without ending the test, since gtest's ASSERT macros return
  // nothing and cannot be used in a function that returns a value.
  EXPECT_TRUE(JsonReader::Read(ReadAll(path), root)) << path;
  return root;
}

TEST(LineOutputs, WritesEveryOutputWithOneIdAFeature) {
  TempDir dir;
  // The earlier file shows that a run which finishes replaces what was there. The check of the
  // folder's names below also shows that no scratch file stays behind.
  dir.Write("out.geojson", "earlier");
  OutputOptions options;
  options.geojson = {dir / "out.geojson"};
  options.csv = {dir / "out.csv"};
  options.levelAttribute = "elev";
  std::vector<std::string> written;
  ASSERT_EQ(Write(options, kLines, &written), "");
  EXPECT_EQ(written, (std::vector<std::string>{dir / "out.geojson", dir / "out.csv"}));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"out.geojson", "out.csv"}));

  const JsonValue root = ReadJson(dir / "out.geojson");
  EXPECT_EQ(root.Find("crs"), nullptr);
  const std::vector<JsonValue>& features = root.Find("features")->items;
  ASSERT_EQ(features.size(), kLines.size());
  // The expected CSV is put together from the number texts read out of the GeoJSON, not from
  // kLines, so the two outputs must print each number alike, digit for digit.
  std::string csv = "elev,line,x,y\n";
  for (std::size_t n = 0; n < kLines.size(); ++n) {
    SCOPED_TRACE(n);
    const JsonValue& properties = *features[n].Find("properties");
    EXPECT_EQ(properties.keys, (std::vector<std::string>{"ID", "elev"}));
    EXPECT_EQ(properties.Find("ID")->text, std::to_string(n + 1));
    EXPECT_EQ(properties.Number("elev"), kLines[n].level);
    const JsonValue& geometry = *features[n].Find("geometry");
    EXPECT_EQ(geometry.Find("type")->text, "LineString");
    const std::vector<JsonValue>& points = geometry.Find("coordinates")->items;
    ASSERT_EQ(points.size(), kLines[n].x.size());
    for (std::size_t p = 0; p < points.size(); ++p) {
      // Equality is exact, so the text has to read back as the same double. 0.30000000000000004
      // needs all 17 digits for that; with 15 it would come back as 0.3.
      EXPECT_EQ(points[p].items[0].number, kLines[n].x[p]);
      EXPECT_EQ(points[p].items[1].number, kLines[n].y[p]);
      csv += properties.Find("elev")->text + "," + std::to_string(n + 1) + "," + points[p].items[0].text + "," +
             points[p].items[1].text + "\n";
    }
  }
  // The CSV holds the same numbers, as the same text, under the same IDs.
  EXPECT_EQ(dir.Read("out.csv"), csv);
}

TEST(LineOutputs, NamesTheCrsAsRfc7946OrThe2008Member) {
  struct Case {
    const char* what;
    CrsInfo crs;
    const char* member;  // the crs member's name, or null when there is none
  };
  // The four systems differ in what decides the member: wgs84 is set together with geographic only
  // for the first, nad83 is geographic alone, and custom has no epsg set, so only its name is left
  // to write.
  CrsInfo wgs84;
  wgs84.name = "EPSG:4326";
  wgs84.epsg = 4326;
  wgs84.geographic = wgs84.wgs84 = true;
  CrsInfo utm;
  utm.name = "EPSG:32633";
  utm.epsg = 32633;
  CrsInfo custom;
  custom.name = "Lambert of the valley";
  custom.wkt = "PROJCS[\"Lambert of the valley\", ...]";
  CrsInfo nad83;
  nad83.name = "EPSG:4269";
  nad83.epsg = 4269;
  nad83.geographic = true;
  const Case cases[] = {
      {"no CRS: RFC 7946 as it is", {}, nullptr},
      {"WGS 84: RFC 7946", wgs84, nullptr},
      {"an EPSG code: its URN", utm, "urn:ogc:def:crs:EPSG::32633"},
      {"degrees of another datum: its URN", nad83, "urn:ogc:def:crs:EPSG::4269"},
      {"no code: the name GDAL gives", custom, "Lambert of the valley"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    OutputOptions options;
    options.geojson = {dir / "out.geojson"};
    options.crs = c.crs;
    ASSERT_EQ(Write(options, kLines), "");
    const JsonValue root = ReadJson(dir / "out.geojson");
    const JsonValue* crs = root.Find("crs");
    // RFC 7946 has no crs member, so for these cases it must be absent altogether, not present and
    // null.
    if (!c.member) {
      EXPECT_EQ(crs, nullptr);
      continue;
    }
    ASSERT_NE(crs, nullptr);
    EXPECT_EQ(crs->Find("type")->text, "name");
    EXPECT_EQ(crs->Find("properties")->Find("name")->text, c.member);
  }
}

// A module that cannot be loaded fails the test here through EXPECT_NE, and the null is still
// returned. Callers must test it before they look at its functions; a loaded module that lacks the
// function a test needs makes that test skip instead.
const GdalModule* Module() {
  std::string error;
  const GdalModule* module = LoadGdalModule(error);
  EXPECT_NE(module, nullptr) << error;
  return module;
}

TEST(LineOutputs, ReprojectsToLonLatForRfc7946) {
  const GdalModule* module = Module();
  if (!module || !module->toLonLat) GTEST_SKIP() << "the GDAL module does not reproject yet";
  TempDir dir;
  OutputOptions options;
  options.geojson = {dir / "out.geojson"};
  options.rfc7946 = true;
  options.crs.name = "EPSG:32633";
  options.crs.epsg = 32633;
  // The wkt field holds an authority code here, not a WKT text, so the test relies on the module
  // taking either form.
  options.crs.wkt = "EPSG:32633";
  // UTM zone 33 north: easting 500000 is its central meridian, 15° east.
  ASSERT_EQ(Write(options, {{100, {500000, 500000}, {0, 4649776.22}}}), "");
  const JsonValue root = ReadJson(dir / "out.geojson");
  EXPECT_EQ(root.Find("crs"), nullptr);
  const std::vector<JsonValue>& points = root.Find("features")->items[0].Find("geometry")->Find("coordinates")->items;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(points[0].items[0].number, 15, 1e-9);  // longitude first
  EXPECT_NEAR(points[0].items[1].number, 0, 1e-9);
  EXPECT_NEAR(points[1].items[0].number, 15, 1e-9);
  EXPECT_NEAR(points[1].items[1].number, 42, 1e-4);

  // A point no longitude and latitude can be found for: refused, naming
  // the file, the earlier one kept.
  const std::string earlier = ReadAll(dir / "out.geojson");
  // The first point can be turned, the second cannot, so the failure comes within a line and not
  // at its start.
  const std::string error = Write(options, {{100, {500000, 1e300}, {0, 1e300}}});
  // Searching with rfind from position 0 only finds a match at the very start, so this checks the
  // prefix. What follows the last colon is the library's own wording and is left open; it is
  // printed if the check fails.
  EXPECT_EQ(error.rfind("cannot write " + (dir / "out.geojson") +
                            ": cannot turn the coordinates into longitude and latitude: ", 0),
            0u)
      << error;
  EXPECT_EQ(ReadAll(dir / "out.geojson"), earlier);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"out.geojson"}));
}

TEST(LineOutputs, GisFormatsHoldTheFeaturesOfTheGeoJson) {
  const GdalModule* module = Module();
  if (!module || !module->openVector) GTEST_SKIP() << "the GDAL module writes no GIS formats yet";
  TempDir dir;
  OutputOptions options;
  options.geojson = {dir / "ours.geojson"};
  // By the name's extension, or by the driver named (any name then).
  options.vectors = {{dir / "out.gpkg", ""}, {dir / "out.shp", ""}, {dir / "out.fgb", ""},
                     {dir / "theirs.json", "GeoJSON"}, {dir / "lines.data", "GPKG"}};
  options.levelAttribute = "elev";
  options.crs.epsg = 32633;
  options.crs.wkt = "EPSG:32633";
  std::vector<std::string> written;
  ASSERT_EQ(Write(options, kLines, &written), "");
  // The one GeoJSON and the five vector files.
  EXPECT_EQ(written.size(), 6u);
  const std::vector<JsonValue> ours = ReadJson(dir / "ours.geojson").Find("features")->items;
  ASSERT_EQ(ours.size(), kLines.size());
  // This test opens the files with GDAL directly, and GDALOpenEx finds no format until the drivers
  // are registered.
  GDALAllRegister();
  for (const VectorOutput& vector : options.vectors) {
    SCOPED_TRACE(vector.name);
    // No driver is named on opening, so GDAL has to recognise each file by itself, including
    // lines.data, whose extension says nothing.
    GDALDatasetH dataset = GDALOpenEx(vector.name.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(dataset, nullptr);
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(OGR_L_GetFeatureCount(layer, 1), static_cast<GIntBig>(ours.size()));
    // By ID: FlatGeobuf's spatial index puts the features in an order of its own.
    std::vector<OGRFeatureH> byId(ours.size() + 1, nullptr);
    OGR_L_ResetReading(layer);
    for (OGRFeatureH theirs; (theirs = OGR_L_GetNextFeature(layer)) != nullptr;) {
      const GIntBig id = OGR_F_GetFieldAsInteger64(theirs, OGR_F_GetFieldIndex(theirs, "ID"));
      // The ID is checked before it is used as an index: it must be in range and not yet seen.
      // With three lines the IDs are 1 to 3, byId has four places and place 0 stays null. Together
      // with the feature count, this proves that each ID is there exactly once.
      ASSERT_TRUE(id >= 1 && id <= static_cast<GIntBig>(ours.size()) && !byId[static_cast<std::size_t>(id)]) << id;
      byId[static_cast<std::size_t>(id)] = theirs;
    }
    for (std::size_t n = 0; n < ours.size(); ++n) {
      OGRFeatureH theirs = byId[n + 1];
      ASSERT_NE(theirs, nullptr);
      const JsonValue& feature = ours[n];
      EXPECT_EQ(OGR_F_GetFieldAsDouble(theirs, OGR_F_GetFieldIndex(theirs, "elev")),
                feature.Find("properties")->Number("elev"));
      // The geometry still belongs to its feature, so the features are destroyed only after the
      // comparison, and before the dataset they came from is closed.
      const OGRGeometryH line = OGR_F_GetGeometryRef(theirs);
      const std::vector<JsonValue>& points = feature.Find("geometry")->Find("coordinates")->items;
      ASSERT_EQ(OGR_G_GetPointCount(line), static_cast<int>(points.size()));
      for (int p = 0; p < OGR_G_GetPointCount(line); ++p) {
        // GDAL's own GeoJSON keeps 15 digits; the others hold doubles.
        const double x = points[static_cast<std::size_t>(p)].items[0].number;
        const double y = points[static_cast<std::size_t>(p)].items[1].number;
        // Fifteen significant digits are off by at most 5e-15 of the value, which is inside the
        // 1e-14 allowed. The added 1e-300 keeps the tolerance above zero for a coordinate of 0.
        EXPECT_NEAR(OGR_G_GetX(line, p), x, 1e-14 * std::fabs(x) + 1e-300);
        EXPECT_NEAR(OGR_G_GetY(line, p), y, 1e-14 * std::fabs(y) + 1e-300);
      }
    }
    for (OGRFeatureH theirs : byId) {
      if (theirs) OGR_F_Destroy(theirs);
    }
    GDALClose(dataset);
  }
}

TEST(LineOutputs, AGisFileThatCannotBeKeptKeepsNoneAfterIt) {
  const GdalModule* module = Module();
  if (!module || !module->openVector) GTEST_SKIP() << "the GDAL module writes no GIS formats yet";
  TempDir dir;
  // The folder has to be there for Open to succeed; it is removed later so that the failure comes
  // in Finish, when the files are to be put in place.
  ASSERT_EQ(mkdir((dir / "gone").c_str(), 0700), 0);
  dir.Write("ours.geojson", "earlier");
  OutputOptions options;
  options.vectors = {{dir / "gone/first.gpkg", ""}, {dir / "second.gpkg", ""}};
  options.geojson = {dir / "ours.geojson"};
  LineOutputs outputs;
  std::string error;
  ASSERT_TRUE(outputs.Open(options, error)) << error;
  const Line& line = kLines.front();
  ASSERT_TRUE(outputs.TakeLine(0, line.level, line.x.data(), line.y.data(), line.x.size(), true));
  // The first one's folder goes while the run is on.
  ASSERT_EQ(RunScript(dir.Path(), "rm -rf gone"), 0);
  std::vector<std::string> written;
  EXPECT_FALSE(outputs.Finish(written, error));
  EXPECT_EQ(error.rfind("cannot write " + (dir / "gone/first.gpkg") + ": ", 0), 0u) << error;
  // No name is reported as written, and neither second.gpkg nor any scratch file is left, although
  // the second output itself had nothing wrong with it.
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"ours.geojson"}));
  EXPECT_EQ(dir.Read("ours.geojson"), "earlier");
}

TEST(LineOutputs, RefusesAGisNameWithoutAFormat) {
  const GdalModule* module = Module();
  if (!module || !module->openVector) GTEST_SKIP() << "the GDAL module writes no GIS formats yet";
  TempDir dir;
  OutputOptions options;
  // The same name is accepted in the test above, where GPKG is named as its driver; with the
  // driver left empty only the extension could decide.
  options.vectors = {{dir / "lines.data", ""}};
  EXPECT_EQ(Write(options, kLines),
            "cannot write " + (dir / "lines.data") + ": no GIS format is known for its extension (name one with -f)");
  EXPECT_TRUE(dir.Names().empty());
}

// Twice the signed area by the plain shoelace sum, positive when
// counter-clockwise.
double ShoelaceOf(const JsonValue& ring) {
  double sum = 0;
  // The ring repeats its first point at the end, so the last pair already closes it and no
  // wrap-around is needed. For (0,0), (1,0), (0,1), (0,0) the terms are 0, 1 and 0: the sum 1 is
  // twice the area of one half, and positive because the ring runs counter-clockwise.
  for (std::size_t k = 0; k + 1 < ring.items.size(); ++k) {
    const std::vector<JsonValue>& a = ring.items[k].items;
    const std::vector<JsonValue>& b = ring.items[k + 1].items;
    sum += a[0].number * b[1].number - b[0].number * a[1].number;
  }
  return sum;
}

TEST(LineOutputs, BandsInWgs84FollowRfc7946) {
  const GdalModule* module = Module();
  if (!module || !module->toLonLat) GTEST_SKIP() << "the GDAL module does not reproject yet";
  CrsInfo wgs84;
  wgs84.epsg = 4326;
  wgs84.geographic = wgs84.wgs84 = true;
  CrsInfo utm;
  utm.epsg = 32633;
  utm.wkt = "EPSG:32633";
  // A hill with a node without data on its side, at 15° E 45° N: in
  // degrees as they are, and in metres of UTM zone 33 reprojected.
  struct Case {
    const char* what;
    CrsInfo crs;
    GridFrame frame;
  };
  const Case cases[] = {
      {"WGS 84", wgs84, {ToReal6(15), ToReal6(45), ToReal6(0.001L), ToReal6(0.001L), 12, 9}},
      {"UTM reprojected", utm, {ToReal6(500000), ToReal6(4983000), ToReal6(25), ToReal6(25), 12, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> z;
    for (int j = 0; j < 9; ++j) {
      // Values go row by row, so node (i, j) is z[j * 12 + i]. The top is exactly 8 at i = 5, j =
      // 4, and the values fall towards 0 without reaching it. The node blanked below is two
      // columns from the top and would hold 8 * exp(-4 / 12), about 5.7, which is between the
      // levels 4 and 6.
      for (int i = 0; i < 12; ++i) z.push_back(8 * std::exp(-((i - 5) * (i - 5) + (j - 4) * (j - 4)) / 12.0));
    }
    z[4 * 12 + 7] = std::numeric_limits<double>::quiet_NaN();  // a hole in the band around the top
    const std::vector<double> levels = {2, 4, 6};
    TempDir dir;
    OutputOptions options;
    options.geojson = {dir / "bands.geojson"};
    options.polygons = true;
    options.rfc7946 = true;
    options.crs = c.crs;
    LineOutputs outputs;
    std::string error;
    ASSERT_TRUE(outputs.Open(options, error)) << error;
    // There is no map, so only the files take the bands. 0 and 8 are the outer limits of the
    // lowest and the highest band, which have no level on that side.
    OutputSinks sinks{&outputs, nullptr, levels.data(), 3, 0, 8};
    ASSERT_EQ(ContourBands(c.frame, z.data(), levels.data(), 3, 1, BandsTo(sinks)), EngineEnd::kWhole);
    std::vector<std::string> written;
    ASSERT_TRUE(outputs.Finish(written, error)) << error;

    const JsonValue root = ReadJson(dir / "bands.geojson");
    EXPECT_EQ(root.Find("crs"), nullptr);
    std::size_t holes = 0;
    for (const JsonValue& feature : root.Find("features")->items) {
      const std::vector<JsonValue>& rings = feature.Find("geometry")->Find("coordinates")->items;
      for (std::size_t r = 0; r < rings.size(); ++r) {
        // Longitude first, near 15° E; latitude near 45° N.
        for (const JsonValue& point : rings[r].items) {
          // The grid in degrees reaches 0.012 east and 0.009 north of its origin, so 0.02 holds
          // every point. Swapped axes would be off by about 30 degrees.
          EXPECT_NEAR(point.items[0].number, 15, 0.02);
          EXPECT_NEAR(point.items[1].number, 45, 0.02);
        }
        const JsonValue& first = rings[r].items.front();
        const JsonValue& last = rings[r].items.back();
        EXPECT_EQ(first.items[0].number, last.items[0].number);  // closed
        EXPECT_EQ(first.items[1].number, last.items[1].number);
        // A polygon's first ring is its exterior and the rest are its holes. The signs are taken
        // with longitude as x, as written in the file, so they also hold the reprojected case to
        // the right direction.
        if (r == 0) {
          EXPECT_GT(ShoelaceOf(rings[r]), 0);  // the exterior counter-clockwise
        } else {
          EXPECT_LT(ShoelaceOf(rings[r]), 0);  // holes clockwise
          ++holes;
        }
      }
    }
    // Without this the clockwise check could pass by never having run.
    EXPECT_GT(holes, 0u);
  }
}

// Writes fail for the files whose name has this in it.
const char* gFailFor = "";
// Stands in for write in the table of file calls. It learns which file a descriptor belongs to
// from its link under /proc/self/fd, so it can fail one output and let the others through to the
// system's write.
ssize_t WriteFailingFor(int fd, const void* buffer, std::size_t count) {
  char path[4096] = {};
  // readlink adds no terminating zero; the buffer is cleared and one byte is held back so that
  // path always ends in one. When readlink fails, length is -1 and the write goes through as
  // usual.
  const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
  if (length > 0 && std::string(path).find(gFailFor) != std::string::npos) {
    errno = ENOSPC;
    return -1;
  }
  return SystemFileCalls().write(fd, buffer, count);
}

TEST(LineOutputs, AFailedOutputLeavesEveryEarlierFile) {
  // The leading dot matters: the path of the finished file, with a slash before out.geojson, does
  // not contain it. The match is therefore with the scratch file the output is written to first,
  // and the error must still give the final name, which substr(1) recovers.
  for (const char* failing : {".out.geojson", ".out.csv"}) {
    SCOPED_TRACE(failing);
    TempDir dir;
    dir.Write("out.geojson", "earlier geojson");
    dir.Write("out.csv", "earlier csv");
    OutputOptions options;
    options.geojson = {dir / "out.geojson"};
    options.csv = {dir / "out.csv"};
    gFailFor = failing;
    FileCallsInUse().write = WriteFailingFor;
    const std::string error = Write(options, kLines);
    // The table is shared by the whole process, so the system's calls are put back before anything
    // is checked and before the next round writes its earlier files.
    FileCallsInUse() = SystemFileCalls();
    const std::string failed = std::string(failing).substr(1);
    EXPECT_EQ(error, "cannot write " + (dir / failed) + ": No space left on device");
    // Both files are checked in both rounds: the output that did not fail must not be put in place
    // either.
    EXPECT_EQ(dir.Read("out.geojson"), "earlier geojson");
    EXPECT_EQ(dir.Read("out.csv"), "earlier csv");
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"out.geojson", "out.csv"}));
  }
}

TEST(LineOutputs, LeftUnfinishedLeavesEveryEarlierFile) {
  TempDir dir;
  dir.Write("out.geojson", "earlier");
  {
    LineOutputs outputs;
    OutputOptions options;
    options.geojson = {dir / "out.geojson"};
    options.csv = {dir / "new.csv"};
    std::string error;
    ASSERT_TRUE(outputs.Open(options, error)) << error;
    const Line& line = kLines.front();
    ASSERT_TRUE(outputs.TakeLine(0, line.level, line.x.data(), line.y.data(), line.x.size(), true));
  }
  EXPECT_EQ(dir.Read("out.geojson"), "earlier");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"out.geojson"}));
}

TEST(LineOutputs, RefusesAttributeNamesAFeatureCannotHold) {
  struct Case {
    const char* level;
    const char* minimum;
    const char* maximum;
    bool polygons;
    const char* error;
  };
  // Attribute names are checked only where they are used: ID as the level's name is refused for
  // lines, but is no matter for polygons, which carry the two limits instead.
  const Case cases[] = {
      {"ID", "min", "max", false, "the attribute name ID is taken: every feature has an ID"},
      {"", "min", "max", false, "an attribute needs a name"},
      {"level", "ID", "max", true, "the attribute name ID is taken: every feature has an ID"},
      {"level", "z", "z", true, "the band's limits need two attribute names, not \"z\" twice"},
      {"ID", "min", "max", true, ""},  // polygons have no level attribute
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempDir dir;
    OutputOptions options;
    options.csv = {dir / "out.csv"};
    options.levelAttribute = c.level;
    options.minAttribute = c.minimum;
    options.maxAttribute = c.maximum;
    options.polygons = c.polygons;
    LineOutputs outputs;
    std::string error;
    // An empty error text in the table means that Open must succeed, so the last row checks
    // acceptance and the others refusal.
    EXPECT_EQ(outputs.Open(options, error), *c.error == 0);
    EXPECT_EQ(error, c.error);
  }
}

TEST(OutputSinks, HandTheEnginesLinesAndBandsOnWithTheBandsLimits) {
  TempDir dir;
  // Two levels make three bands: 0 below 10, 1 from 10 to 20, and 2 above 20. Band b lies between
  // levels b - 1 and b, and the missing outer limits come from the 3.5 and 27.25 in the sinks.
  const std::vector<double> levels = {10, 20};
  OutputOptions options;
  options.csv = {dir / "bands.csv"};
  options.polygons = true;
  LineOutputs outputs;
  std::string error;
  ASSERT_TRUE(outputs.Open(options, error)) << error;
  MapContent map(levels);
  OutputSinks sinks{&outputs, &map, levels.data(), 2, 3.5, 27.25};
  // The sink's context refers back to sinks, which must outlive it, as must the levels that sinks
  // points to.
  const BandSink bands = BandsTo(sinks);
  BandPolygon triangle;
  triangle.rings = {{{0, 0}, {1, 0}, {0, 1}, {0, 0}}};
  // The lowest band from the data's least value, the highest to its
  // greatest; the line goes to the map alone, the files hold polygons.
  for (int band = 0; band <= 2; ++band) ASSERT_TRUE(bands.take(bands.context, band, triangle));
  const LineSink lines = LinesTo(sinks);
  const double x[] = {0, 1};
  const double y[] = {0, 1};
  // The 1 is the index of the level, not its value, so the line belongs to level 20.
  ASSERT_TRUE(lines.take(lines.context, 1, x, y, 2, false));
  std::vector<std::string> written;
  ASSERT_TRUE(outputs.Finish(written, error)) << error;
  // Polygons are numbered from 1 through the whole file and rings from 0 within each polygon. Band
  // 1 therefore gives rows that start with 10,20,2,0, one row a point, with the closing point
  // repeated.
  std::string expected = "min,max,polygon,ring,x,y\n";
  const char* limits[] = {"3.5,10", "10,20", "20,27.25"};
  for (int band = 0; band < 3; ++band) {
    const std::string start = std::string(limits[band]) + "," + std::to_string(band + 1) + ",0,";
    expected += start + "0,0\n" + start + "1,0\n" + start + "0,1\n" + start + "0,0\n";
  }
  EXPECT_EQ(dir.Read("bands.csv"), expected);
  ASSERT_EQ(map.bands().size(), 3u);
  EXPECT_EQ(map.bands()[0].minimum, 3.5);
  EXPECT_EQ(map.bands()[2].maximum, 27.25);
  // A level has its entry in the map even when no line came for it, so index 1 still means level
  // 20 while level 10 stays empty.
  ASSERT_EQ(map.levels().size(), 2u);
  EXPECT_EQ(map.levels()[0].lines.size(), 0u);
  ASSERT_EQ(map.levels()[1].lines.size(), 1u);
  EXPECT_EQ(map.levels()[1].lines[0][1].x, 1);
  EXPECT_EQ(map.levels()[1].text, "20");
}

}  // namespace
