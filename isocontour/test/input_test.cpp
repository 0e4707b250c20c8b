// The input stage on real files: rasters made through GDAL (GeoTIFF, VRT,
// GDAL's virtual paths), node-line grids as isoliner reads them, standard
// input, the form found from the content, CRS, and averaging when asked.
#include <fcntl.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>

#include "isocontour/input.h"
#include "isocontour/readers.h"
#include "isocontour/test/wkt_of.h"
#include "numtext/numtext.h"
#include "real6/stored_double.h"
#include "testing/testing.h"
#include "textfiles/node_lines.h"
#include "textfiles/textfiles.h"

namespace {

// Drives LoadInput end to end: a test writes its fixture into a TempDir, builds an InputRequest
// with Request, adjusts it, and has Load return the grid and the error text together. MakeGeoTiff
// supplies most rasters, and ReadWholeFile gives a second, sequential reading to hold node-line
// grids against. Frames are compared as six-byte reals through Typed and Same, values as doubles
// or by their bits. Some tests change state of the whole process, namely ISOLINER_THREADS and
// descriptor 0, and must put it back before the next load.
Real6 Typed(const char* text) { return ToReal6(ParseReal(text).value); }
// Compares the stored bytes with no tolerance, so a frame value that is off by one rounding fails.
bool Same(Real6 a, Real6 b) { return std::equal(std::begin(a.bytes), std::end(a.bytes), b.bytes); }

// A GeoTIFF of width x height Float32 cells, value = 100 * row + column
// (rows from the top), the cell at (1, 1) NODATA (-9999), north up, UTM 33N.
void MakeGeoTiff(const std::string& name, int width, int height) {
  // Drivers must be registered before GDALGetDriverByName can find GTiff. Calling this again for a
  // further fixture does no harm.
  GDALAllRegister();
  GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), name.c_str(), width, height, 1, GDT_Float32, nullptr);
  // A failed ASSERT returns from this helper alone; the calling test goes on and then fails at its
  // load.
  ASSERT_NE(dataset, nullptr);
  // Top-left corner, cell size and the two shear terms in GDAL's order. The negative last term
  // makes rows run southward, so 4 rows reach from y 4100000 down to 4099999.
  double transform[6] = {500000, 0.5, 0, 4100000, 0, -0.25};
  GDALSetGeoTransform(dataset, transform);
  GDALSetProjection(dataset, WktOf(32633).c_str());
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  GDALSetRasterNoDataValue(band, -9999);
  std::vector<float> cells(static_cast<std::size_t>(width * height));
  for (int r = 0; r < height; ++r) {
    // Float32 holds integers exactly up to 2^24. The largest value used here, 100 * 699 + 2999 =
    // 72899, is far below that, so tests may compare with ==.
    for (int c = 0; c < width; ++c) cells[static_cast<std::size_t>(r * width + c)] = static_cast<float>(100 * r + c);
  }
  // Row 1, column 1 counted from 0: index 6 when the width is 5. The raster must be at least 2 x
  // 2.
  cells[static_cast<std::size_t>(width + 1)] = -9999;
  ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, width, height, cells.data(), width, height, GDT_Float32, 0, 0),
            CE_None);
  // Closing flushes the file to disk; until then a load could find it incomplete.
  GDALClose(dataset);
}

struct Loaded {
  bool ok = false;
  std::string error;
  Input input;
};

// Tests compare the error with an empty string, so that a failing load prints its message.
Loaded Load(const InputRequest& request) {
  Loaded loaded;
  loaded.ok = LoadInput(request, loaded.input, loaded.error);
  return loaded;
}

// Values by their bits, NaN equal to NaN.
std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
  std::vector<std::uint64_t> bits;
  // By bits, 0 and -0 differ, and two NaNs agree when their payloads do.
  for (double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
  return bits;
}

InputRequest Request(const std::string& name) {
  InputRequest request;
  request.name = name;
  return request;
}

TEST(Raster, GeoTiffHeldOnceRowsFromTheSouth) {
  TempDir dir;
  MakeGeoTiff(dir / "dem.tif", 5, 4);
  const Loaded loaded = Load(Request(dir / "dem.tif"));
  ASSERT_EQ(loaded.error, "");
  const Grid& grid = loaded.input.grid;
  EXPECT_EQ(grid.form, "GTiff raster, band 1");
  EXPECT_EQ(grid.frame.columns, 5);
  EXPECT_EQ(grid.frame.rows, 4);
  // Node 1 at the first cell's centre, 500000.25; X0 one step before it.
  EXPECT_TRUE(Same(grid.frame.x0, Typed("499999.75")));
  EXPECT_TRUE(Same(grid.frame.dx, Typed("0.5")));
  // The southmost row's centre: 4100000 - 4 * 0.25 + 0.125.
  EXPECT_TRUE(Same(grid.frame.y0, Typed("4099998.875")));
  // The origin is again one step before node 1: 4099999.125 - 0.25 = 4099998.875. The step is
  // positive although the raster's own is -0.25, because rows are counted from the south.
  EXPECT_TRUE(Same(grid.frame.dy, Typed("0.25")));
  // Raster row 3, column 0 holds 100 * 3 + 0. The far end, z[19], is row 0, column 4, at index 3 *
  // 5 + 4.
  EXPECT_EQ(grid.z[0], 300);   // the raster's last row first
  EXPECT_EQ(grid.z[19], 4);    // its first row last
  EXPECT_TRUE(std::isnan(grid.z[2 * 5 + 1]));  // row 1 from the top is row 3 from the south
  EXPECT_EQ(grid.nodata, 1u);
  EXPECT_EQ(grid.crs.name, "EPSG:32633");
  EXPECT_EQ(grid.crs.epsg, 32633);
  EXPECT_FALSE(grid.crs.geographic);
  EXPECT_EQ(grid.crs.units, "metre");
  EXPECT_NE(grid.crs.wkt.find("UTM zone 33N"), std::string::npos);
  EXPECT_EQ(loaded.input.files, std::vector<std::string>{dir / "dem.tif"});
  // The NODATA cell takes no part in the range, or the minimum would be -9999.
  EXPECT_EQ(loaded.input.minimum, 0);
  EXPECT_EQ(loaded.input.maximum, 304);
}

// A raster larger than one band of rows (a million doubles) goes through
// several reads; every node lands where it belongs.
TEST(Raster, ReadInBandsOfRows) {
  TempDir dir;
  // 2^20 doubles hold 349 whole rows of 3000 (1047000 values; 350 rows would be 1050000), so 700
  // rows go as 349 + 349 + 2.
  const int width = 3000, height = 700;
  MakeGeoTiff(dir / "wide.tif", width, height);
  InputRequest request = Request(dir / "wide.tif");
  std::vector<std::pair<std::int64_t, std::int64_t>> told;
  request.progressContext = &told;
  // The lambda captures nothing and reaches the vector through the context pointer, so the cast
  // must name exactly the type of told, and told must outlive the load.
  request.progress = [](void* context, std::int64_t done, std::int64_t total) {
    static_cast<std::vector<std::pair<std::int64_t, std::int64_t>>*>(context)->emplace_back(done, total);
  };
  const Loaded loaded = Load(request);
  ASSERT_EQ(loaded.error, "");
  // Told before each band of rows and at the end: 349 rows a band.
  EXPECT_EQ(told, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 700}, {349, 700}, {698, 700}, {700, 700}}));
  const std::vector<double>& z = loaded.input.grid.z;
  // The first and last rows, and the rows on both sides of the seam between the first two bands.
  for (int r : {0, 348, 349, 350, 699}) {
    for (int c : {0, 1, 2999}) {
      const double expected = r == 1 && c == 1 ? NAN : 100.0 * r + c;
      // Turns a row from the top into one from the south: r = 349, c = 1 is (700 - 1 - 349) * 3000
      // + 1 = 1050001.
      const double got = z[static_cast<std::size_t>((height - 1 - r) * width + c)];
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        EXPECT_EQ(got, expected) << r << " " << c;
      }
    }
  }
}

TEST(Raster, AveragedOnlyWhenAsked) {
  TempDir dir;
  MakeGeoTiff(dir / "dem.tif", 9, 6);
  InputRequest request = Request(dir / "dem.tif");
  // 9 columns make 4 pairs and the ninth is left out; 6 rows make 3. The averaged cells are 1 wide
  // and 0.5 high, which gives the frame below.
  request.read.resample = 2;
  const Loaded loaded = Load(request);
  ASSERT_EQ(loaded.error, "");
  const Grid& grid = loaded.input.grid;
  EXPECT_EQ(grid.notes, std::vector<std::string>{"averaged 2 x 2 nodes into one: 4 x 3 from 9 x 6"});
  EXPECT_EQ(grid.frame.columns, 4);
  EXPECT_EQ(grid.frame.rows, 3);
  EXPECT_TRUE(Same(grid.frame.dx, Typed("1")));
  EXPECT_TRUE(Same(grid.frame.x0, Typed("499999.5")));   // node 1 at 500000.5
  EXPECT_TRUE(Same(grid.frame.y0, Typed("4099998.25")));  // node 1 at 4100000 - 1.5 + 0.25
  // Top-left 2 x 2 of the raster: 0, 1, 100 and NODATA: GDAL's average of
  // the rest (in the raster's single precision), stored.
  EXPECT_NEAR(grid.z[2 * 4], (0.0 + 1 + 100) / 3, 1e-5);
  // Rounding to a stored real a second time changes nothing, which shows the average was already
  // rounded.
  EXPECT_EQ(grid.z[2 * 4], StoredDouble(grid.z[2 * 4]));
  EXPECT_EQ(grid.z[2 * 4 + 1], (2.0 + 3 + 102 + 103) / 4);
}

TEST(Raster, VrtAndVirtualPathsFoundWithoutAForm) {
  TempDir dir;
  MakeGeoTiff(dir / "dem.tif", 5, 4);
  // The source is named relative to the VRT, so the two files must lie in the same folder.
  dir.Write("dem.vrt", "<VRTDataset rasterXSize=\"5\" rasterYSize=\"4\">\n"
                       " <GeoTransform>500000, 0.5, 0, 4100000, 0, -0.25</GeoTransform>\n"
                       " <VRTRasterBand dataType=\"Float32\" band=\"1\">\n"
                       "  <NoDataValue>-9999</NoDataValue>\n"
                       "  <SimpleSource><SourceFilename relativeToVRT=\"1\">dem.tif</SourceFilename>"
                       "<SourceBand>1</SourceBand></SimpleSource>\n"
                       " </VRTRasterBand>\n</VRTDataset>\n");
  const Loaded vrt = Load(Request(dir / "dem.vrt"));
  ASSERT_EQ(vrt.error, "");
  EXPECT_EQ(vrt.input.grid.form, "VRT raster, band 1");
  EXPECT_EQ(vrt.input.grid.z[0], 300);
  EXPECT_EQ(vrt.input.grid.nodata, 1u);
  // The VRT and the file it reads are both inputs.
  EXPECT_NE(std::find(vrt.input.files.begin(), vrt.input.files.end(), dir / "dem.tif"), vrt.input.files.end());

  // The -k keeps dem.tif beside the compressed copy.
  ASSERT_EQ(RunScript(dir.Path(), "gzip -k dem.tif"), 0);
  const Loaded zipped = Load(Request("/vsigzip/" + (dir / "dem.tif.gz")));
  ASSERT_EQ(zipped.error, "");
  EXPECT_EQ(zipped.input.grid.z[19], 4);
  EXPECT_EQ(zipped.input.grid.z[0], 300);
}

TEST(Raster, SizesAreRefusedBeforeAnythingIsTaken) {
  TempDir dir;
  // 190 bytes that declare 10^14 cells.
  dir.Write("huge.vrt", "<VRTDataset rasterXSize=\"1000000\" rasterYSize=\"100000000\">\n"
                        " <VRTRasterBand dataType=\"Float32\" band=\"1\"/>\n</VRTDataset>\n");
  // At 8 bytes a node this would take 800 TB, so the refusal has to come from the declared size.
  // The limit depends on the machine's memory, hence the expected text is built from MaxGridNodes.
  EXPECT_EQ(Load(Request(dir / "huge.vrt")).error,
            dir / "huge.vrt" + ": 1000000 x 100000000 nodes; isocontour holds at most " +
                std::to_string(MaxGridNodes()) +
                " nodes on this machine (8 bytes each in a quarter of its memory): give --resample FACTOR or a "
                "smaller window");
  MakeGeoTiff(dir / "dem.tif", 5, 4);
  InputRequest band = Request(dir / "dem.tif");
  band.read.band = 2;
  EXPECT_EQ(Load(band).error, dir / "dem.tif" + ": no band 2 (the raster has 1)");
  InputRequest coarse = Request(dir / "dem.tif");
  // Whole blocks count: 5 / 3 and 4 / 3 both give 1.
  coarse.read.resample = 3;
  EXPECT_EQ(Load(coarse).error,
            dir / "dem.tif" + ": 5 x 4 cells give 1 x 1 nodes averaged 3 x 3; a grid needs at least 2 x 2");
}

TEST(Raster, TransformsOtherThanRowsAlongXAreRefused) {
  TempDir dir;
  struct Case {
    const char* what;
    double transform[6];
    const char* error;
  };
  // In GDAL's order the third term moves x with the row and the fifth moves y with the column;
  // either one being nonzero is refused. The second term is the column step, negative in the last
  // case.
  const Case cases[] = {
      {"rotated", {0, 1, 0.5, 10, 0, -1},
       ": the raster is rotated or sheared; isocontour takes rasters whose rows run along x"},
      {"sheared", {0, 1, 0, 10, 0.25, -1},
       ": the raster is rotated or sheared; isocontour takes rasters whose rows run along x"},
      {"columns westward", {0, -1, 0, 10, 0, -1}, ": the raster's columns run towards smaller x"},
  };
  GDALAllRegister();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = dir / (std::string(c.what) + ".tif");
    // No cells are written, as the transform alone decides these cases.
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), name.c_str(), 3, 3, 1, GDT_Float32, nullptr);
    GDALSetGeoTransform(dataset, const_cast<double*>(c.transform));
    GDALClose(dataset);
    EXPECT_EQ(Load(Request(name)).error, name + c.error);
  }
}

TEST(Raster, ValuesBeyondAStoredRealAreRefused) {
  TempDir dir;
  GDALAllRegister();
  GDALDatasetH dataset =
      GDALCreate(GDALGetDriverByName("GTiff"), (dir / "big.tif").c_str(), 2, 2, 1, GDT_Float64, nullptr);
  // The cells run by rows from the top, so the fourth is row 2, column 2 counted from 1, as the
  // message names it. The raster has to be Float64, since Float32 ends near 3.4E+38.
  const double cells[4] = {1, 2, 3, 1e300};
  // GDALRasterIO takes one plain pointer for reading and writing alike, hence the cast; with
  // GF_Write it just reads the buffer.
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, 2, 2, const_cast<double*>(cells), 2, 2,
                         GDT_Float64, 0, 0),
            CE_None);
  GDALClose(dataset);
  EXPECT_EQ(Load(Request(dir / "big.tif")).error,
            dir / "big.tif" +
                ": band 1, row 2, column 2: the value 1e+300 is outside the range of a stored real (magnitudes from "
                "2.9E-39 to 1.7E+38, or 0)");
}

// A node-line grid: the size and frame from the settings file, the values
// read by isoliner's own reader.
TEST(NodeLines, ReadAsIsolinerReadsThem) {
  TempDir dir;
  // From the third entry on: value column 2, 1 line to skip, 3 columns, 2 rows, then the frame as
  // 1.5, -2, 0.1 and 0.25.
  dir.Write("$ISOL$.CFG", Lines({"grid.dat", "Out", "2", "1", "3", "2", "1.5", "-2", "0.1", "0.25", "0", "1", "10",
                                 "200", "200", "20", "20", "No", "Yes"}));
  // The 9 in the first column is a decoy: it would show up in z if the wrong column were read.
  dir.Write("grid.dat", "header\r\n9 1\r\n9 2.5\r\n9 3\r\n9 0.1\r\n9 -5\r\n9 6E+1\r\n");
  InputRequest request = Request(dir / "grid.dat");
  request.settingsFolder = dir.Path();
  const Loaded loaded = Load(request);
  ASSERT_EQ(loaded.error, "");
  const Grid& grid = loaded.input.grid;
  EXPECT_EQ(grid.form, "node lines, value in column 2");
  EXPECT_EQ(grid.frame.columns, 3);
  EXPECT_EQ(grid.frame.rows, 2);
  EXPECT_TRUE(Same(grid.frame.x0, Typed("1.5")));
  EXPECT_TRUE(Same(grid.frame.dy, Typed("0.25")));
  // 0.1 goes through a six-byte real because its 40-bit form differs from the double; the other
  // values are exact in both.
  EXPECT_EQ(grid.z, (std::vector<double>{1, 2.5, 3, Real6ToDouble(Typed("0.1")), -5, 60}));
  EXPECT_EQ(loaded.input.files, (std::vector<std::string>{dir / "grid.dat", dir / "$ISOL$.CFG"}));

  // --size beyond the file: named with the count found.
  request.columns = 202;
  // The size in the request overrides the 3 x 2 of the settings file, while the 1 skipped line
  // still comes from there.
  request.rows = 32767;
  EXPECT_EQ(Load(request).error,
            dir / "grid.dat" + ": 6 node lines after the 1 skipped, where 202 x 32767 = 6618934 are needed");
  dir.Write("bad.dat", "1\r\n2\r\n3 x\r\n4\r\n");
  InputRequest bad = Request(dir / "bad.dat");
  bad.columns = 2;
  bad.rows = 2;
  EXPECT_EQ(Load(bad).error, dir / "bad.dat" + ":3: not numbers as isoliner reads them");
  // The literal is split after \xBF because a hex escape takes in all hex digits that follow, and
  // the 1 is one.
  dir.Write("mark.dat", "\xEF\xBB\xBF" "1\r\n2\r\n3\r\n4\r\n");
  InputRequest mark = Request(dir / "mark.dat");
  mark.columns = 2;
  mark.rows = 2;
  EXPECT_EQ(Load(mark).error, dir / "mark.dat" +
                                  ": the file starts with a UTF-8 byte order mark, which isoliner reads as part of "
                                  "the first number; give --skip 1 when the first line is a header, or the file as "
                                  "x y z text");
  dir.Write("lf.dat", "1\n2\n3\n4\n");
  InputRequest lf = Request(dir / "lf.dat");
  lf.columns = 2;
  lf.rows = 2;
  EXPECT_EQ(Load(lf).error, dir / "lf.dat" +
                                ": the lines end with LF alone, which isoliner reads as one line; give the file as "
                                "x y z text (without --format lines, --skip or --size) to have it read");
}

// What isoliner's reader gives for the node lines after skip: the whole
// file read in order on one thread, up to the first node that fails (its
// line, and the error number or -1 for a value beyond a stored real).
struct WholeFileRead {
  // The nodes before the first failure, or all of them when none fails.
  std::vector<double> z;
  // Counted from 1 over the whole file, skipped lines included, to match the line numbers in
  // LoadInput's messages.
  std::uint64_t failedLine = 0;
  int failure = 0;
};
WholeFileRead ReadWholeFile(const std::string& path, int skip, std::size_t nodes, int column) {
  WholeFileRead read;
  // Drops an error left over from earlier reading, which would otherwise be charged to the first
  // node.
  CollectIoError();
  TextReader reader;
  reader.Open(path, Readable::kRegularFileOnly);
  for (int k = 0; k < skip; ++k) {
    reader.ReadText(255);
    reader.SkipLine();
  }
  NodeLineReader lines(reader);
  for (std::size_t n = 0; n < nodes; ++n) {
    const double v = lines.Read(column);
    // The error is collected after every node; collected once at the end, it could not tell which
    // line failed first.
    const int failed = CollectIoError();
    // A magnitude equal to the largest stored real is taken as a value out of range and reported
    // as -1, apart from the reader's own error numbers.
    if (failed != 0 || std::fabs(v) == Real6ToDouble(kReal6Max)) {
      read.failedLine = static_cast<std::uint64_t>(skip) + n + 1;
      read.failure = failed != 0 ? failed : -1;
      break;
    }
    read.z.push_back(v);
  }
  reader.Close();
  CollectIoError();
  return read;
}

// A node-line file of some 6 MB is read in pieces on the cores: every value,
// and the line of the first fault, as isoliner's reader gives them from the
// whole file, on one thread and on several.
TEST(NodeLines, PiecesReadAsTheWholeFile) {
  const int columns = 500, rows = 900;
  const std::size_t nodes = columns * rows;
  // A fixed seed, so a failure can be repeated.
  std::mt19937 random(22);
  // Signs, exponents, tabs, leading blanks and more digits than a stored real keeps. One shape has
  // just two numbers although column 3 is read; what that gives is whatever ReadWholeFile finds.
  const char* const shapes[] = {"0 0 %d.%03d", "  %d  %03d  -2.5", "1 2 -%d.%03dE-3 9", "%d %d",
                                "1 1 %d.%03d1234567890123", "0\t0\t%d%03dE+2", "1 1 %d.%03dE-07", "9 9 0.%d%03d"};
  std::vector<std::string> lines = {"a header", "another"};
  for (std::size_t n = 0; n < nodes; ++n) {
    // Runs of one shape (the fast path), broken now and then.
    const char* shape = shapes[(n / 37 + (random() % 11 == 0 ? random() : 0)) % std::size(shapes)];
    char line[96];
    std::snprintf(line, sizeof line, shape, static_cast<int>(random() % 2000), static_cast<int>(random() % 1000));
    lines.push_back(line);
  }
  const auto joined = [](const std::vector<std::string>& all, std::string tail) {
    std::string text;
    // Every fifth line ends in CR alone and the others in CR LF, so wherever the file is cut into
    // pieces both endings must be counted as one line.
    for (std::size_t k = 0; k < all.size(); ++k) text += all[k] + (k % 5 == 3 ? "\r" : "\r\n");
    return text + tail;
  };
  // After the nodes: lines that are not read, and a mark that ends the file
  // early, with what would be refused behind it.
  const std::string good = joined(lines, "x y z\r\n");
  std::string behindTheMark = "\x1A";
  // 200000 times 7 bytes, about 1.4 MB of bad numbers and LF-only line ends. A piece that looked
  // past the mark would report a fault the whole-file reading never meets.
  for (int k = 0; k < 200000; ++k) behindTheMark += "1 x\r\n2\n";
  const std::string marked = joined(lines, behindTheMark);
  // Guards the test itself: with a much smaller file the reading in pieces might not be exercised.
  ASSERT_GT(good.size(), std::size_t{5} << 20);
  std::vector<std::string> notNumbers = lines, beyond = lines, cut = lines;
  notNumbers[6 * nodes / 10] = "1 2 3x";
  notNumbers[nodes] = "also x";
  beyond[7 * nodes / 10] = "0 0 3E+38";
  // 449997 lines remain, two of them headers, which leaves 449995 for the nodes.
  cut.resize(nodes - 3);
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // what follows the file's name
  };
  const std::vector<Case> cases = {
      {"good", good, ""},
      {"the mark", marked, ""},
      {"not numbers", joined(notNumbers, ""),
       ":" + std::to_string(6 * nodes / 10 + 1) + ": not numbers as isoliner reads them"},
      {"beyond a stored real", joined(beyond, ""),
       ":" + std::to_string(7 * nodes / 10 + 1) +
           ": the value is outside the range of a stored real (magnitudes from 2.9E-39 to 1.7E+38, or 0)"},
      {"lines short", joined(cut, ""),
       ": 449995 node lines after the 2 skipped, where 500 x 900 = 450000 are needed"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("grid.dat", c.text);
    const WholeFileRead whole = ReadWholeFile(dir / "grid.dat", 2, nodes, 3);
    if (c.error.empty()) {
      ASSERT_EQ(whole.z.size(), nodes);
    } else if (whole.failure != 0) {
      // Cuts the expected message down to its line part, such as ":270001", and so checks the
      // table against the sequential reader. The message for the short file names no line.
      EXPECT_EQ(c.error.substr(0, c.error.find(": ")), ":" + std::to_string(whole.failedLine));
    }
    for (const char* threads : {"1", "7"}) {
      SCOPED_TRACE(threads);
      // Set before the load, with 1 to overwrite an existing value. Both counts must give the same
      // bits and the same first fault.
      setenv("ISOLINER_THREADS", threads, 1);
      InputRequest request = Request(dir / "grid.dat");
      request.settingsFolder = dir.Path();
      request.columns = columns;
      request.rows = rows;
      request.skip = 2;
      const Loaded loaded = Load(request);
      EXPECT_EQ(loaded.error, c.error.empty() ? "" : dir / "grid.dat" + c.error);
      if (c.error.empty()) {
        EXPECT_EQ(Bits(loaded.input.grid.z), Bits(whole.z));
      }
    }
    // Removed again so that later tests run with the default.
    unsetenv("ISOLINER_THREADS");
  }
}

TEST(StandardInput, TextAndRastersFromAPipe) {
  TempDir dir;
  MakeGeoTiff(dir / "dem.tif", 5, 4);
  dir.Write("g.txt", "0 0 1\n1 0 2\n0 1 3\n1 1 4\n");
  for (const char* name : {"g.txt", "dem.tif"}) {
    SCOPED_TRACE(name);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Read before the fork, so the child has nothing to do but write.
    const std::string bytes = dir.Read(name);
    // A pipe holds a limited amount, and a process that filled it before reading would block
    // forever. The child writes while the parent loads.
    const pid_t writer = fork();
    if (writer == 0) {
      close(pipeEnds[0]);
      (void)!write(pipeEnds[1], bytes.data(), bytes.size());
      // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
      // otherwise run or be printed twice.
      _exit(0);
    }
    // The parent's copy of the write end has to go too, or the reader would never see the end of
    // the data.
    close(pipeEnds[1]);
    const int saved = dup(0);
    dup2(pipeEnds[0], 0);
    close(pipeEnds[0]);
    const Loaded piped = Load(Request("-"));
    // Standard input is restored before the assertions, as a failed ASSERT returns at once and
    // would leave the pipe in place for later tests.
    dup2(saved, 0);
    close(saved);
    waitpid(writer, nullptr, 0);
    ASSERT_EQ(piped.error, "");
    EXPECT_EQ(Bits(piped.input.grid.z), Bits(Load(Request(dir / name)).input.grid.z));
    EXPECT_TRUE(piped.input.files.empty());  // a pipe is no file an output could be
  }
  // A file as standard input is read in place, and is an input.
  const int saved = dup(0);
  const int file = open((dir / "dem.tif").c_str(), O_RDONLY);
  dup2(file, 0);
  close(file);
  const Loaded redirected = Load(Request("-"));
  dup2(saved, 0);
  close(saved);
  ASSERT_EQ(redirected.error, "");
  EXPECT_EQ(redirected.input.grid.form, "GTiff raster, band 1");
  // Standard input has no file name of its own, so it is listed by its path under /proc.
  EXPECT_EQ(redirected.input.files, std::vector<std::string>{"/proc/self/fd/0"});
}

TEST(Esri, ProjectionSidecarDescribedByGdal) {
  TempDir dir;
  dir.Write("g.asc", "ncols 2\nnrows 2\nxllcorner 10\nyllcorner 50\ncellsize 0.5\n1 2\n3 4\n");
  // The text carries no EPSG code, so the EPSG:4326 expected below has to come from GDAL matching
  // the definition.
  dir.Write("g.prj", "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
                     "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]");
  const Loaded loaded = Load(Request(dir / "g.asc"));
  ASSERT_EQ(loaded.error, "");
  const CrsInfo& crs = loaded.input.grid.crs;
  EXPECT_EQ(crs.name, "EPSG:4326");
  EXPECT_TRUE(crs.geographic);
  EXPECT_TRUE(crs.wgs84);
  EXPECT_EQ(crs.units, "degree");
  EXPECT_EQ(loaded.input.files, (std::vector<std::string>{dir / "g.asc", dir / "g.prj"}));

  // A system GDAL knows no authority for keeps its own name.
  dir.Write("g.prj", "PROJCS[\"My_Local_Grid\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
                     "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
                     "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",12345.0],"
                     "PARAMETER[\"False_Northing\",0.0],PARAMETER[\"Central_Meridian\",10.25],"
                     "PARAMETER[\"Scale_Factor\",0.9999],PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]");
  const Loaded local = Load(Request(dir / "g.asc"));
  ASSERT_EQ(local.error, "");
  EXPECT_EQ(local.input.grid.crs.name, "My_Local_Grid");
  // 0 stands for no EPSG code. The units are still named in GDAL's spelling, "metre" for the
  // file's "Meter".
  EXPECT_EQ(local.input.grid.crs.epsg, 0);
  EXPECT_FALSE(local.input.grid.crs.geographic);
  EXPECT_EQ(local.input.grid.crs.units, "metre");
}

TEST(TextGrids, AveragedOnlyWhenAsked) {
  TempDir dir;
  // 5 x 4 nodes 0.1 apart from x = 1, y = 2; z = 10 j + i; node (3, 2) NaN.
  std::string text;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 5; ++i) {
      char line[64];
      // x runs fastest and both coordinates rise, so the lines are already in the grid's own
      // order. The node at i = 3, j = 2, which would be 23, is written as nan.
      std::snprintf(line, sizeof line, "%.1f %.1f %s\n", 1 + i * 0.1, 2 + j * 0.1,
                    i == 3 && j == 2 ? "nan" : std::to_string(10 * j + i).c_str());
      text += line;
    }
  }
  dir.Write("g.txt", text);
  InputRequest request = Request(dir / "g.txt");
  // The fifth column has no partner and is left out, so 5 x 4 becomes 2 x 2.
  request.read.resample = 2;
  const Loaded loaded = Load(request);
  ASSERT_EQ(loaded.error, "");
  const Grid& grid = loaded.input.grid;
  EXPECT_EQ(grid.notes, std::vector<std::string>{"averaged 2 x 2 nodes into one: 2 x 2 from 5 x 4"});
  // Node 1 amid the old nodes 1 and 2: x 1.05, so X0 = 0.85 and Dx = 0.2.
  EXPECT_TRUE(Same(grid.frame.x0, Typed("0.85")));
  EXPECT_TRUE(Same(grid.frame.dx, Typed("0.2")));
  // The same sum for y: node 1 lies at 2.05, and one step of 0.2 before it is 1.85.
  EXPECT_TRUE(Same(grid.frame.y0, Typed("1.85")));
  EXPECT_EQ(grid.z[0], 5.5);   // 0, 1, 10, 11
  EXPECT_EQ(grid.z[1], 7.5);   // 2, 3, 12, 13
  EXPECT_EQ(grid.z[2], 25.5);  // 20, 21, 30, 31
  // One missing node empties the whole block here, unlike the raster case above, where GDAL
  // averages the cells that remain.
  EXPECT_TRUE(std::isnan(grid.z[3]));  // 22, NaN, 32, 33
  EXPECT_EQ(grid.nodata, 1u);
}

}  // namespace
