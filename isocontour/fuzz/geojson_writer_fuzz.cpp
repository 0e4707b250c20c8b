// The GeoJSON writer on any features: the text is always one JSON value
// (RFC 8259, strictly read), a FeatureCollection with the "crs" member
// exactly when a name is given, and every feature reads back as written:
// its ID (1, 2, ... in order), its attributes under their names whatever
// bytes those hold, each coordinate to the bit (null where not finite), a
// polygon's rings as given or reversed, reversed exactly when that puts
// the exterior counter-clockwise and the holes clockwise.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "isocontour/fuzz/fuzz_features.h"
#include "isocontour/geojson.h"
#include "testing/fuzz.h"
#include "testing/json.h"

namespace {

void CheckNumber(const JsonValue& value, double expected) {
  if (std::isfinite(expected)) {
    FUZZ_CHECK(value.kind == JsonValue::kNumber && SameBits(value.number, expected));
  } else {
    FUZZ_CHECK(value.kind == JsonValue::kNull);
  }
}

const JsonValue& Member(const JsonValue& object, const std::string& name) {
  const JsonValue* value = object.Find(name);
  FUZZ_CHECK(value != nullptr);
  return *value;
}

// The written ring as given (false) or reversed (true); any that matches.
bool MatchesRing(const JsonValue& written, const std::vector<BandPoint>& ring, bool reversed) {
  if (written.kind != JsonValue::kArray || written.items.size() != ring.size()) return false;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const BandPoint& point = ring[reversed ? ring.size() - 1 - k : k];
    const JsonValue& pair = written.items[k];
    if (pair.kind != JsonValue::kArray || pair.items.size() != 2) return false;
    for (int c = 0; c < 2; ++c) {
      const double expected = c == 0 ? point.x : point.y;
      const JsonValue& got = pair.items[static_cast<std::size_t>(c)];
      if (std::isfinite(expected) ? !(got.kind == JsonValue::kNumber && SameBits(got.number, expected))
                                  : got.kind != JsonValue::kNull)
        return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzFeatures f = DecodeFeatures(FuzzBytes{data, size});
  GeoJsonFormat format;
  format.levelAttribute = f.levelAttribute;
  format.minAttribute = f.minAttribute;
  format.maxAttribute = f.maxAttribute;
  format.threeD = f.threeD;
  format.crsName = f.crsName;
  GeoJsonWriter writer(format);
  std::string text;
  writer.Head(text);
  std::int64_t id = 0;
  for (const FuzzLine& line : f.lines) writer.Line(text, ++id, line.level, line.x.data(), line.y.data(), line.x.size());
  for (const FuzzBand& band : f.bands) writer.Polygon(text, ++id, band.minimum, band.maximum, band.polygon);
  writer.Tail(text);

  JsonValue root;
  FUZZ_CHECK(JsonReader::Read(text, root));
  FUZZ_CHECK(Member(root, "type").text == "FeatureCollection");
  const JsonValue* crs = root.Find("crs");
  FUZZ_CHECK((crs != nullptr) == !f.crsName.empty());
  if (crs) FUZZ_CHECK(Member(Member(*crs, "properties"), "name").text == f.crsName);
  const JsonValue& features = Member(root, "features");
  FUZZ_CHECK(features.kind == JsonValue::kArray && features.items.size() == f.lines.size() + f.bands.size());
  for (std::size_t n = 0; n < features.items.size(); ++n) {
    const JsonValue& feature = features.items[n];
    const JsonValue& properties = Member(feature, "properties");
    FUZZ_CHECK(Member(properties, "ID").text == std::to_string(n + 1));
    const JsonValue& coordinates = Member(Member(feature, "geometry"), "coordinates");
    if (!f.polygons) {
      const FuzzLine& line = f.lines[n];
      // Under a repeated name the first member is found.
      if (f.levelAttribute != "ID") CheckNumber(Member(properties, f.levelAttribute), line.level);
      FUZZ_CHECK(coordinates.items.size() == line.x.size());
      for (std::size_t p = 0; p < line.x.size(); ++p) {
        const JsonValue& point = coordinates.items[p];
        FUZZ_CHECK(point.kind == JsonValue::kArray && point.items.size() == (f.threeD ? 3u : 2u));
        CheckNumber(point.items[0], line.x[p]);
        CheckNumber(point.items[1], line.y[p]);
        if (f.threeD) CheckNumber(point.items[2], line.level);
      }
      continue;
    }
    const FuzzBand& band = f.bands[n - f.lines.size()];
    // Under a repeated name the first member is found.
    if (f.minAttribute != "ID") CheckNumber(Member(properties, f.minAttribute), band.minimum);
    if (f.maxAttribute != "ID" && f.maxAttribute != f.minAttribute) {
      CheckNumber(Member(properties, f.maxAttribute), band.maximum);
    }
    FUZZ_CHECK(coordinates.items.size() == band.polygon.rings.size());
    for (std::size_t r = 0; r < band.polygon.rings.size(); ++r) {
      const auto& ring = band.polygon.rings[r];
      const double area = RingArea2(ring);
      const bool wrongWay = r == 0 ? area < 0 : area > 0;
      const bool rightWay = r == 0 ? area > 0 : area < 0;
      const JsonValue& written = coordinates.items[r];
      if (wrongWay) FUZZ_CHECK(MatchesRing(written, ring, true));
      if (rightWay) FUZZ_CHECK(MatchesRing(written, ring, false));
      if (!wrongWay && !rightWay) FUZZ_CHECK(MatchesRing(written, ring, false) || MatchesRing(written, ring, true));
    }
  }
  return 0;
}
