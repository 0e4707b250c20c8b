// The module's GIS files through the real GDAL: every format written and
// read back with OGR (features, ID, attributes, coordinates, CRS), band
// polygons valid and covering the data, nothing left behind or written
// through a link, and coordinates turned into longitude and latitude.
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "contour/bands.h"
#include "isocontour/gdal_module.h"
#include "isocontour/test/wkt_of.h"
#include "testing/testing.h"

namespace {

// Every test gets the module through here. The callers use the reference unchecked, so a module
// that does not load ends the whole run after its error is reported.
const GdalModule& Module() {
  std::string error;
  const GdalModule* module = LoadGdalModule(error);
  EXPECT_NE(module, nullptr) << error;
  if (!module) std::abort();
  return *module;
}

// A dataset read back: its one layer.
class ReadBack {
 public:
  // The drivers must be registered before GDALOpenEx can recognise a file. If the open fails,
  // layer_ stays null, so Layer() has to be checked before Features() is called.
  explicit ReadBack(const std::string& name) {
    GDALAllRegister();
    dataset_ = GDALOpenEx(name.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (dataset_) layer_ = GDALDatasetGetLayer(dataset_, 0);
  }
  // Features refer to their layer's definition, so they are destroyed before the dataset that owns
  // the layer is closed.
  ~ReadBack() {
    for (OGRFeatureH f : features_) OGR_F_Destroy(f);
    if (dataset_) GDALClose(dataset_);
  }
  // A copy would destroy the same features and close the same dataset twice.
  ReadBack(const ReadBack&) = delete;
  ReadBack& operator=(const ReadBack&) = delete;
  OGRLayerH Layer() const { return layer_; }

  // Every feature, by ID (a FlatGeobuf's spatial index orders them by place).
  const std::vector<OGRFeatureH>& Features() {
    // Each call reads the layer afresh and destroys the features of the call before, so handles
    // taken earlier are dead after a second call.
    for (OGRFeatureH f : features_) OGR_F_Destroy(f);
    features_.clear();
    OGR_L_ResetReading(layer_);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer_)) features_.push_back(f);
    const auto id = [](OGRFeatureH f) { return OGR_F_GetFieldAsInteger64(f, OGR_F_GetFieldIndex(f, "ID")); };
    // Stable, so features with equal IDs stay in the order the driver gave them.
    std::stable_sort(features_.begin(), features_.end(), [&](OGRFeatureH a, OGRFeatureH b) { return id(a) < id(b); });
    return features_;
  }

 private:
  GDALDatasetH dataset_ = nullptr;
  OGRLayerH layer_ = nullptr;
  std::vector<OGRFeatureH> features_;
};

// A missing field fails the test by its name and yields NaN, which equals nothing, so the caller's
// comparison fails as well instead of passing on a default of 0.
double Field(OGRFeatureH feature, const char* name) {
  const int index = OGR_F_GetFieldIndex(feature, name);
  EXPECT_GE(index, 0) << name;
  return index < 0 ? std::numeric_limits<double>::quiet_NaN() : OGR_F_GetFieldAsDouble(feature, index);
}

// Only names that begin with a dot count as leftovers; the finished files themselves may stay in
// the folder.
bool NothingHidden(const TempDir& folder) {
  for (const std::string& name : folder.Names()) {
    if (name[0] == '.') return false;
  }
  return true;
}

// Only the last extension of the last path component counts, in either case: dir.gpkg/out has
// none, a bare gpkg has none, and out.tar.gz is judged by gz. An unknown extension gives an empty
// driver name, not an error.
TEST(GisFiles, TheDriverComesFromTheExtension) {
  const struct {
    const char* name;
    const char* driver;
  } cases[] = {
      {"out.gpkg", "GPKG"},
      {"a/b/OUT.GPKG", "GPKG"},
      {"out.shp", "ESRI Shapefile"},
      {"out.fgb", "FlatGeobuf"},
      {"out.geojson", "GeoJSON"},
      {"out.json", "GeoJSON"},
      {"out.csv", "CSV"},
      {"out.kml", "KML"},
      {"out.gml", "GML"},
      {"out.svg", ""},
      {"gpkg", ""},
      {"dir.gpkg/out", ""},
      {"out.tar.gz", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Module().driverFor(c.name), c.driver);
  }
}

// One format of the tables below: how it keeps what is written.
struct Format {
  const char* file;
  int epsg;          // the CRS written (KML holds only WGS 84)
  bool keepsCrs;     // read back as written
  double tolerance;  // of coordinates and values: 0 where the format holds doubles
};
const Format kFormats[] = {
    {"out.gpkg", 32633, true, 0},       {"out.shp", 32633, true, 0},     {"out.fgb", 32633, true, 0},
    {"out.geojson", 32633, true, 1e-9}, {"out.json", 32633, true, 1e-9}, {"out.csv", 32633, false, 1e-9},
    {"out.kml", 4326, false, 1e-9},     {"out.gml", 32633, true, 1e-9},
};

// Writes the same three lines to each format, flat and with heights, then reads them back. The
// folder is new in each round, so no dataset can be mistaken for one from an earlier round.
TEST(GisFiles, LinesComeBackWithTheirIdLevelAndPoints) {
  // Lines of 3, 2 and 4 points. The third ends where it starts and must still come back as a line
  // with all 4 points.
  const std::vector<std::vector<double>> xs = {
      {500000.25, 500030.5, 500061}, {500100, 500130.125}, {5e5, 5e5 + 1, 5e5 + 2, 5e5}};
  const std::vector<std::vector<double>> ys = {
      {4e6, 4e6 + 30, 4e6 + 45.75}, {4e6 - 1, 4e6 - 2.5}, {4e6, 4e6, 4e6 + 1, 4e6}};
  // These levels are exact in binary and short in decimal, so the text formats too can give back
  // the very same double, which the checks below demand.
  const double levels[] = {10, 20.5, -3.25};
  for (const Format& format : kFormats) {
    for (const bool threeD : {false, true}) {
      SCOPED_TRACE(std::string(format.file) + (threeD ? " 3D" : " 2D"));
      const TempDir folder;
      const bool lonLat = format.epsg == 4326;
      VectorLayerOptions options;
      options.name = folder / format.file;
      options.crsWkt = WktOf(format.epsg);
      options.levelAttribute = "elev";
      options.threeD = threeD;
      std::string error;
      VectorWriter* writer = Module().openVector(options, error);
      ASSERT_NE(writer, nullptr) << error;
      // Nothing in place until it is closed.
      EXPECT_FALSE(folder.Exists(format.file));
      // Degrees cannot hold metres in the hundred thousands, so for WGS 84 the points are shifted
      // and scaled: x 500030.5 becomes 0.0305. Writing and checking both go through this function,
      // so both use the same double.
      auto point = [&](double v, bool isX) { return lonLat ? (isX ? (v - 5e5) / 1e3 : (v - 4e6) / 1e3) : v; };
      for (std::size_t k = 0; k < xs.size(); ++k) {
        std::vector<double> x, y;
        for (std::size_t n = 0; n < xs[k].size(); ++n) {
          x.push_back(point(xs[k][n], true));
          y.push_back(point(ys[k][n], false));
        }
        ASSERT_TRUE(Module().writeLine(writer, levels[k], x.data(), y.data(), x.size(), error)) << error;
      }
      // The true asks to keep the dataset: only now may it appear under its own name, with no
      // hidden working file left beside it.
      ASSERT_TRUE(Module().closeVector(writer, true, error)) << error;
      EXPECT_TRUE(NothingHidden(folder));

      ReadBack back(options.name);
      ASSERT_NE(back.Layer(), nullptr);
      if (format.keepsCrs) {
        OGRSpatialReferenceH expected = OSRNewSpatialReference(options.crsWkt.c_str());
        // This handle belongs to the layer and is not released here, unlike expected, which the
        // test created and destroys.
        const OGRSpatialReferenceH got = OGR_L_GetSpatialRef(back.Layer());
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(OSRIsSame(got, expected));
        OSRDestroySpatialReference(expected);
      }
      // This copies the handles, not the features: back still owns them and must outlive their
      // use.
      const std::vector<OGRFeatureH> features = back.Features();
      ASSERT_EQ(features.size(), xs.size());
      for (std::size_t k = 0; k < features.size(); ++k) {
        // IDs count from 1 in the order of writing, so after the sort by ID feature k is line k.
        EXPECT_EQ(Field(features[k], "ID"), static_cast<double>(k + 1));
        EXPECT_EQ(Field(features[k], "elev"), levels[k]);
        const OGRGeometryH line = OGR_F_GetGeometryRef(features[k]);
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(OGR_G_GetPointCount(line), static_cast<int>(xs[k].size()));
        EXPECT_EQ(OGR_G_Is3D(line) != 0, threeD);
        for (int n = 0; n < OGR_G_GetPointCount(line); ++n) {
          const double x = point(xs[k][static_cast<std::size_t>(n)], true);
          const double y = point(ys[k][static_cast<std::size_t>(n)], false);
          // The tolerance is relative: 1e-9 of 4 000 000 m allows 4 mm. A coordinate of 0 must
          // come back as exactly 0.
          EXPECT_NEAR(OGR_G_GetX(line, n), x, format.tolerance * std::fabs(x));
          EXPECT_NEAR(OGR_G_GetY(line, n), y, format.tolerance * std::fabs(y));
          if (threeD) {
            // The height of each point is the line's level, compared exactly in all formats.
            EXPECT_EQ(OGR_G_GetZ(line, n), levels[k]);
          }
        }
      }
    }
  }
}

// The bands of a hill with a no-data hole in its side.
struct Hill {
  GridFrame frame;
  std::vector<double> z;
  std::vector<double> levels = {2, 4, 6};
  // Band number and polygon, in the order the engine delivered them. The test writes them in this
  // order and relies on it to match features to polygons.
  std::vector<std::pair<int, BandPolygon>> polygons;
  double dataArea = 0;
};

// The hill peaks at 8 in column 5, row 4 (from 0) and falls to about 0.1 in the far corner, so the
// levels 2, 4 and 6 give all four bands, 0 to 3.
Hill HillBands(int epsg) {
  Hill hill;
  const int columns = 12;
  const int rows = 9;
  const double step = epsg == 4326 ? 0.001 : 25;
  // The origin lies one step before the first node: with x0 = 500000 and a step of 25, node 1 is
  // at 500025.
  hill.frame.x0 = ToReal6(epsg == 4326 ? 15 : 500000);
  hill.frame.y0 = ToReal6(epsg == 4326 ? 45 : 4000000);
  hill.frame.dx = ToReal6(step);
  hill.frame.dy = ToReal6(step);
  hill.frame.columns = columns;
  hill.frame.rows = rows;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      hill.z.push_back(8 * std::exp(-((i - 5) * (i - 5) + (j - 4) * (j - 4)) / 12.0));
    }
  }
  hill.z[2 * columns + 8] = std::numeric_limits<double>::quiet_NaN();  // four cells go
  // The cells with data, between the stored node coordinates.
  auto node = [](Real6 origin, int index, Real6 step) {
    // Each node is rounded to Real6 and back, so cell widths can differ slightly. The area is
    // therefore summed cell by cell instead of multiplied out.
    return Real6ToDouble(ToReal6(FromReal6(origin) + index * FromReal6(step)));
  };
  for (int j = 1; j < rows; ++j) {
    for (int i = 1; i < columns; ++i) {
      // The empty node is column 9, row 3 counted from 1, and the four cells around it have no
      // area. Of 11 x 8 = 88 cells 84 remain, in metres 84 x 625 = 52 500.
      if ((i == 8 || i == 9) && (j == 2 || j == 3)) continue;
      hill.dataArea += (node(hill.frame.x0, i + 1, hill.frame.dx) - node(hill.frame.x0, i, hill.frame.dx)) *
                       (node(hill.frame.y0, j + 1, hill.frame.dy) - node(hill.frame.y0, j, hill.frame.dy));
    }
  }
  // The lambda captures nothing and reaches the vector through the context pointer. Each polygon
  // is copied into it.
  const BandSink sink{&hill.polygons, [](void* context, int band, const BandPolygon& polygon) {
                        static_cast<std::vector<std::pair<int, BandPolygon>>*>(context)->push_back({band, polygon});
                        return true;
                      }};
  EXPECT_EQ(ContourBands(hill.frame, hill.z.data(), hill.levels.data(), 3, 1, sink), EngineEnd::kWhole);
  return hill;
}

TEST(GisFiles, BandPolygonsComeBackValidAndCoverTheData) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.file);
    const Hill hill = HillBands(format.epsg);
    ASSERT_FALSE(hill.polygons.empty());
    const TempDir folder;
    VectorLayerOptions options;
    options.name = folder / format.file;
    options.crsWkt = WktOf(format.epsg);
    options.polygons = true;
    options.minAttribute = "lo";
    options.maxAttribute = "hi";
    std::string error;
    VectorWriter* writer = Module().openVector(options, error);
    ASSERT_NE(writer, nullptr) << error;
    // Band b lies between limit(b - 1) and limit(b). The outer bands have no level on one side, so
    // -1 and 9 stand in, both beyond the hill's heights: band 0 is -1 to 2, band 3 is 6 to 9.
    auto limit = [&](int r) { return r < 0 ? -1.0 : r >= 3 ? 9.0 : hill.levels[static_cast<std::size_t>(r)]; };
    for (const auto& [band, polygon] : hill.polygons) {
      ASSERT_TRUE(Module().writePolygon(writer, limit(band - 1), limit(band), polygon, error)) << error;
    }
    ASSERT_TRUE(Module().closeVector(writer, true, error)) << error;

    ReadBack back(options.name);
    ASSERT_NE(back.Layer(), nullptr);
    const std::vector<OGRFeatureH> features = back.Features();
    ASSERT_EQ(features.size(), hill.polygons.size());
    double area = 0;
    for (std::size_t k = 0; k < features.size(); ++k) {
      const int band = hill.polygons[k].first;
      EXPECT_EQ(Field(features[k], "ID"), static_cast<double>(k + 1));
      EXPECT_EQ(Field(features[k], "lo"), limit(band - 1));
      EXPECT_EQ(Field(features[k], "hi"), limit(band));
      const OGRGeometryH polygon = OGR_F_GetGeometryRef(features[k]);
      ASSERT_NE(polygon, nullptr);
      // For a polygon this counts the rings, the outer one and the holes.
      EXPECT_EQ(OGR_G_GetGeometryCount(polygon), static_cast<int>(hill.polygons[k].second.rings.size()));
      EXPECT_TRUE(OGR_G_IsValid(polygon));
      area += OGR_G_Area(polygon);
    }
    // The bands together must make up the data's area: a net gap or overlap between them, or a
    // filled no-data hole, shows up here.
    EXPECT_NEAR(area, hill.dataArea, 1e-9 * hill.dataArea);
  }
}

// A dataset open with one line written; null on failure.
VectorWriter* WithOneLine(const VectorLayerOptions& options) {
  std::string error;
  VectorWriter* writer = Module().openVector(options, error);
  EXPECT_NE(writer, nullptr) << error;
  const double x[] = {1, 2};
  const double y[] = {3, 4};
  if (writer && !Module().writeLine(writer, 1, x, y, 2, error)) {
    ADD_FAILURE() << error;
    // The caller gets null and could no longer close the writer, so it is closed here, unkept.
    Module().closeVector(writer, false, error);
    return nullptr;
  }
  return writer;
}

TEST(GisFiles, ADatasetNotKeptLeavesNothingBehind) {
  // A shapefile is several files (.shx and .dbf beside the .shp) and GML adds a schema, so
  // removing just the named file would not be enough.
  for (const char* file : {"out.gpkg", "out.shp", "out.gml", "out.fgb"}) {
    SCOPED_TRACE(file);
    const TempDir folder;
    VectorLayerOptions options;
    options.name = folder / file;
    options.crsWkt = WktOf(32633);
    VectorWriter* writer = WithOneLine(options);
    ASSERT_NE(writer, nullptr);
    std::string error;
    EXPECT_FALSE(folder.Names().empty());  // the dataset is being made beside the target
    EXPECT_TRUE(Module().closeVector(writer, false, error)) << error;
    EXPECT_TRUE(folder.Names().empty());
  }
}

TEST(GisFiles, AKeptDatasetReplacesALinkNeverWritingThroughIt) {
  const TempDir folder;
  folder.Write("precious", "the user's own");
  ASSERT_EQ(symlink((folder / "precious").c_str(), (folder / "out.gpkg").c_str()), 0);
  VectorLayerOptions options;
  options.name = folder / "out.gpkg";
  VectorWriter* writer = WithOneLine(options);
  ASSERT_NE(writer, nullptr);
  std::string error;
  ASSERT_TRUE(Module().closeVector(writer, true, error)) << error;
  EXPECT_EQ(folder.Read("precious"), "the user's own");
  struct stat status {};
  // lstat looks at the name itself. stat would follow a link that was still there and report the
  // regular file behind it.
  ASSERT_EQ(lstat((folder / "out.gpkg").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(ReadBack(folder / "out.gpkg").Features().size(), 1u);
}

TEST(GisFiles, RefusalsNameTheFileAndTheReason) {
  const TempDir folder;
  struct Case {
    const char* why;
    std::string name;
    std::string driver;
    std::string attribute;
    std::string crs;
    const char* reason;
  };
  // A driver given by name wins over the extension, as the two cases with one show. The attribute
  // "id" is refused although the layer's own field is "ID", so the comparison ignores case.
  const Case cases[] = {
      {"no format by that extension", folder / "out.txt", "", "level", "", "no GIS format"},
      {"no such driver", folder / "out.gpkg", "NoSuchDriver", "level", "", "no driver NoSuchDriver"},
      {"a driver that writes no vectors", folder / "out.tif", "GTiff", "level", "", "writes vectors"},
      {"no such folder", folder / "none/out.gpkg", "", "level", "", "No such file or directory"},
      {"the level named ID", folder / "out.gpkg", "", "id", "", "names of their own"},
      {"the level without a name", folder / "out.gpkg", "", "", "", "names of their own"},
      {"an unknown CRS", folder / "out.gpkg", "", "level", "not a reference system", "reference system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    VectorLayerOptions options;
    options.name = c.name;
    options.driver = c.driver;
    options.levelAttribute = c.attribute;
    options.crsWkt = c.crs;
    std::string error;
    EXPECT_EQ(Module().openVector(options, error), nullptr);
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A refused open must leave no file behind, not even a partial one.
    EXPECT_TRUE(folder.Names().empty());
  }
  // Lines into a layer of polygons, and polygons into one of lines.
  VectorLayerOptions options;
  options.name = folder / "bands.gpkg";
  options.polygons = true;
  std::string error;
  VectorWriter* writer = Module().openVector(options, error);
  ASSERT_NE(writer, nullptr) << error;
  const double x[] = {1, 2};
  // The points (1, 1) and (2, 2) make a proper line, so the layer's kind is the only ground for
  // refusal.
  EXPECT_FALSE(Module().writeLine(writer, 1, x, x, 2, error));
  EXPECT_NE(error.find("not lines"), std::string::npos) << error;
  // A refused write does not end the writer; it still has to be closed, here without keeping
  // anything, which also frees the name for the next open.
  EXPECT_TRUE(Module().closeVector(writer, false, error));
  options.polygons = false;
  writer = Module().openVector(options, error);
  ASSERT_NE(writer, nullptr) << error;
  EXPECT_FALSE(Module().writePolygon(writer, 0, 1, BandPolygon{}, error));
  EXPECT_NE(error.find("not band polygons"), std::string::npos) << error;
  EXPECT_TRUE(Module().closeVector(writer, false, error));
  EXPECT_TRUE(folder.Names().empty());
}

TEST(GisFiles, CoordinatesTurnIntoLongitudeAndLatitude) {
  // UTM zone 33 north: easting 500 000 is the meridian 15° E, northing 0
  // the equator.
  double x[] = {500000, 500000, 166021.443};
  double y[] = {0, 4982950.4, 0};
  std::string error;
  // The arrays are converted in place, x to longitude and y to latitude.
  ASSERT_TRUE(Module().toLonLat(WktOf(32633), x, y, 3, error)) << error;
  EXPECT_NEAR(x[0], 15, 1e-9);
  EXPECT_NEAR(y[0], 0, 1e-9);
  EXPECT_NEAR(x[1], 15, 1e-9);
  // A looser bound, since the northing is given only to a decimetre; 0.001° of latitude is about
  // 111 m.
  EXPECT_NEAR(y[1], 45, 1e-3);
  EXPECT_NEAR(x[2], 12, 1e-6);  // the zone's western edge
  EXPECT_NEAR(y[2], 0, 1e-6);
  // Already longitude and latitude: unchanged, in that order.
  double lon[] = {15.5};
  double lat[] = {45.25};
  // EPSG:4326 itself puts latitude first. A conversion following that axis order would give back
  // 45.25, 15.5.
  ASSERT_TRUE(Module().toLonLat(WktOf(4326), lon, lat, 1, error)) << error;
  EXPECT_DOUBLE_EQ(lon[0], 15.5);
  EXPECT_DOUBLE_EQ(lat[0], 45.25);
  for (const char* crs : {"", "not a reference system"}) {
    SCOPED_TRACE(crs);
    // Cleared so that a text found afterwards must come from this call.
    error.clear();
    EXPECT_FALSE(Module().toLonLat(crs, x, y, 1, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
