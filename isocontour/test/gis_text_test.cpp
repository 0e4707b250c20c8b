// The GeoJSON and CSV texts: exact bytes for small fixtures, the shortest
// numbers, names that need escaping or quoting, and polygon rings turned to
// the right-hand rule whichever way they came.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isocontour/csv.h"
#include "isocontour/geojson.h"
#include "isocontour/short_number.h"
#include "testing/json.h"

namespace {

// Checks the number, GeoJSON and CSV text by appending to a string and comparing it whole. The two
// writers are driven alike: Head first, then Line or Polygon for each feature, and for GeoJSON a
// closing Tail, with the caller's string carrying the growing text. Where meaning matters more
// than bytes, the text is read back through JsonReader instead. Square builds the rings that go
// in, and ShoelaceOf measures which way round they came out.
TEST(ShortNumber, IsTheShortestTextThatReadsBackTheSame) {
  struct Case {
    double value;
    const char* text;
  };
  // NaN and the infinities have no JSON number, so both are expected as null.
  const Case cases[] = {
      {0.1, "0.1"},                              // not 0.10000000000000001
      {0.1 + 0.2, "0.30000000000000004"},        // every digit that tells it from 0.3
      {100, "100"},                              // an integer without a point
      {-0.0, "-0"},                              // the sign of zero kept
      {1e21, "1e+21"},                           // exponent form where it is shorter
      {1e-7, "1e-07"},
      {5e-324, "5e-324"},                        // the least denormal
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {4649776.5, "4649776.5"},
      {-84.11906499997713, "-84.11906499997713"},  // -84.119065 held in 40 bits, as a level file stores it
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text;
    // The number is added at the end of the string, so each case starts from a fresh one.
    AppendShortNumber(text, c.value);
    EXPECT_EQ(text, c.text);
  }
}

// A closed ring of the unit square from (x, y), counter-clockwise or not.
std::vector<BandPoint> Square(double x, double y, double side, bool counterClockwise) {
  // Five points, the last repeating the first: Square(1, 1, 2, true) gives (1,1), (3,1), (3,3),
  // (1,3), (1,1).
  std::vector<BandPoint> ring = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}};
  // As first and last point are equal, the reversed ring is still closed and starts at the same
  // corner. The reversed copy is built in full before it replaces ring.
  if (!counterClockwise) ring = {ring.rbegin(), ring.rend()};
  return ring;
}

TEST(GeoJsonWriter, WritesLinesAndPolygonsExactly) {
  GeoJsonFormat format;
  format.levelAttribute = "elev";
  format.minAttribute = "lo";
  format.maxAttribute = "hi";
  GeoJsonWriter writer(format);
  std::string text;
  writer.Head(text);
  // The middle point carries a number of 17 digits and a negative zero, so coordinates are held to
  // the same shortest form as the attributes.
  const double x[] = {1, 0.30000000000000004, 1};
  const double y[] = {2, -0.0, 2};
  writer.Line(text, 1, 0.1, x, y, 3);
  // A line carries one level under levelAttribute, a polygon its two bounds under minAttribute and
  // maxAttribute. The comma between features belongs to neither end: none may follow the last one.
  writer.Polygon(text, 2, 0.1, 0.2, BandPolygon{{Square(0, 0, 1, true)}});
  writer.Tail(text);
  EXPECT_EQ(text,
            "{\"type\":\"FeatureCollection\",\"features\":[\n"
            "{\"type\":\"Feature\",\"properties\":{\"ID\":1,\"elev\":0.1},\"geometry\":{\"type\":\"LineString\","
            "\"coordinates\":[[1,2],[0.30000000000000004,-0],[1,2]]}},\n"
            "{\"type\":\"Feature\",\"properties\":{\"ID\":2,\"lo\":0.1,\"hi\":0.2},\"geometry\":{\"type\":\"Polygon\","
            "\"coordinates\":[[[0,0],[1,0],[1,1],[0,1],[0,0]]]}}\n"
            "]}\n");
}

TEST(GeoJsonWriter, ThreeDimensionsAndTheCrsMember) {
  GeoJsonFormat format;
  // With threeD the level becomes the third coordinate of every point, here 250. The crs member
  // appears because crsName is set; the test above leaves it unset and expects none.
  format.threeD = true;
  format.crsName = "urn:ogc:def:crs:EPSG::32633";
  GeoJsonWriter writer(format);
  std::string text;
  writer.Head(text);
  const double x[] = {500000.25, 500001};
  const double y[] = {4649776.5, 4649777};
  writer.Line(text, 7, 250, x, y, 2);
  writer.Tail(text);
  EXPECT_EQ(text,
            "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\",\"properties\":{\"name\":"
            "\"urn:ogc:def:crs:EPSG::32633\"}},\"features\":[\n"
            "{\"type\":\"Feature\",\"properties\":{\"ID\":7,\"level\":250},\"geometry\":{\"type\":\"LineString\","
            "\"coordinates\":[[500000.25,4649776.5,250],[500001,4649777,250]]}}\n"
            "]}\n");
}

TEST(GeoJsonWriter, EscapesNamesAsJsonStrings) {
  struct Case {
    std::string name;
    std::string json;
  };
  const Case cases[] = {
      {"level", "\"level\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\tline\n", "\"tab\\u0009line\\u000a\""},
      {"h\xc3\xb6he", "\"h\xc3\xb6he\""},  // UTF-8 as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonString(c.name), c.json);
    JsonValue back;
    ASSERT_TRUE(JsonReader::Read(c.json, back));
    EXPECT_EQ(back.text, c.name);
  }
}

// Twice the signed area by the plain shoelace sum, positive when
// counter-clockwise.
double ShoelaceOf(const JsonValue& ring) {
  // Each step adds the cross product of a point and its successor, which relies on the ring being
  // closed. The square of side 10 gives 0 + 100 + 100 + 0 = 200. Writing the bound as k + 1 < size
  // keeps an empty ring from wrapping the unsigned count.
  double sum = 0;
  for (std::size_t k = 0; k + 1 < ring.items.size(); ++k) {
    const JsonValue& a = ring.items[k];
    const JsonValue& b = ring.items[k + 1];
    sum += a.items[0].number * b.items[1].number - b.items[0].number * a.items[1].number;
  }
  return sum;
}

TEST(GeoJsonWriter, PolygonRingsFollowTheRightHandRule) {
  // Each way round for the exterior and the two holes.
  for (const bool exteriorCounter : {true, false}) {
    for (const bool holesCounter : {true, false}) {
      SCOPED_TRACE(std::string(exteriorCounter ? "exterior counter-clockwise" : "exterior clockwise") +
                   (holesCounter ? ", holes counter-clockwise" : ", holes clockwise"));
      BandPolygon polygon;
      polygon.rings = {Square(0, 0, 10, exteriorCounter), Square(1, 1, 2, holesCounter),
                       Square(5, 5, 3, holesCounter)};
      GeoJsonWriter writer({});
      std::string text;
      writer.Head(text);
      writer.Polygon(text, 1, 0, 1, polygon);
      writer.Tail(text);
      JsonValue root;
      ASSERT_TRUE(JsonReader::Read(text, root));
      // A reference into root, which must outlive it.
      const std::vector<JsonValue>& rings = root.Find("features")->items[0].Find("geometry")->Find("coordinates")->items;
      ASSERT_EQ(rings.size(), 3u);
      // Twice the area, signed: 2 * 10 * 10 for the exterior, then -2 * 2 * 2 and -2 * 3 * 3 for
      // the holes, the same for all four input directions. Small integers make the sums exact.
      EXPECT_EQ(ShoelaceOf(rings[0]), 200);
      EXPECT_EQ(ShoelaceOf(rings[1]), -8);
      EXPECT_EQ(ShoelaceOf(rings[2]), -18);
    }
  }
}

TEST(CsvWriter, WritesLinesAndPolygonsExactly) {
  const double x[] = {1, 0.30000000000000004};
  const double y[] = {2, -0.0};
  std::string lines;
  // The last argument picks the table: false heads it for lines with the level's name, true for
  // polygons with the names of the two bounds.
  const CsvWriter lineWriter("level", "min", "max", false);
  lineWriter.Head(lines);
  lineWriter.Line(lines, 1, 0.1, x, y, 2);
  // A count of 1 gives a single row, although the arrays hold two points.
  lineWriter.Line(lines, 2, 1e21, x, y, 1);
  EXPECT_EQ(lines, "level,line,x,y\n0.1,1,1,2\n0.1,1,0.30000000000000004,-0\n1e+21,2,1,2\n");

  std::string polygons;
  const CsvWriter polygonWriter("level", "lo", "hi", true);
  polygonWriter.Head(polygons);
  BandPolygon polygon;
  // Ring 0 is the exterior and ring 1 the hole. The hole runs out and back along one segment, so
  // it has no area, and still each of its points gets a row.
  polygon.rings = {{{0, 0}, {1, 0}, {0, 1}, {0, 0}}, {{0.25, 0.25}, {0.5, 0.25}, {0.25, 0.25}}};
  polygonWriter.Polygon(polygons, 3, -5, 0, polygon);
  EXPECT_EQ(polygons,
            "lo,hi,polygon,ring,x,y\n"
            "-5,0,3,0,0,0\n-5,0,3,0,1,0\n-5,0,3,0,0,1\n-5,0,3,0,0,0\n"
            "-5,0,3,1,0.25,0.25\n-5,0,3,1,0.5,0.25\n-5,0,3,1,0.25,0.25\n");
}

TEST(CsvWriter, QuotesNamesThatNeedIt) {
  struct Case {
    std::string name;
    std::string field;
  };
  // A comma, a quote, a line feed or a lone carriage return puts the name in quotes. Inner quotes
  // are doubled, while line breaks stay as they are.
  const Case cases[] = {
      {"elev", "elev"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string head;
    CsvWriter(c.name, "min", "max", false).Head(head);
    EXPECT_EQ(head, c.field + ",line,x,y\n");
  }
}

}  // namespace
