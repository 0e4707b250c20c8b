// The CSV writer on any features: the header holds the attributes' names
// as given whatever bytes they hold (quoted where they must be), then one
// row a point, each field read back as written: the value to the bit
// ("null" where not finite), the feature's ID (1, 2, ... in order), the
// ring's number, and nothing else.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "isocontour/csv.h"
#include "isocontour/fuzz/fuzz_features.h"
#include "testing/fuzz.h"

namespace {

// The fields of one record from at (RFC 4180: quoted fields may hold
// commas, doubled quotes and line ends); at moves past its line end.
std::vector<std::string> Record(std::string_view text, std::size_t& at) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  while (at < text.size()) {
    const char c = text[at++];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (at < text.size() && text[at] == '"') {
        fields.back() += '"';
        ++at;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      return fields;
    } else {
      fields.back() += c;
    }
  }
  FUZZ_CHECK(false);  // every record ends with its line end
  return fields;
}

void CheckNumber(const std::string& field, double expected) {
  if (!std::isfinite(expected)) {
    FUZZ_CHECK(field == "null");
    return;
  }
  double value = 0;
  const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
  FUZZ_CHECK(result.ec == std::errc() && result.ptr == field.data() + field.size());
  FUZZ_CHECK(SameBits(value, expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzFeatures f = DecodeFeatures(FuzzBytes{data, size});
  const CsvWriter writer(f.levelAttribute, f.minAttribute, f.maxAttribute, f.polygons);
  std::string text;
  writer.Head(text);
  std::int64_t id = 0;
  for (const FuzzLine& line : f.lines) writer.Line(text, ++id, line.level, line.x.data(), line.y.data(), line.x.size());
  for (const FuzzBand& band : f.bands) writer.Polygon(text, ++id, band.minimum, band.maximum, band.polygon);

  std::size_t at = 0;
  const std::vector<std::string> head = Record(text, at);
  if (f.polygons) {
    FUZZ_CHECK((head == std::vector<std::string>{f.minAttribute, f.maxAttribute, "polygon", "ring", "x", "y"}));
  } else {
    FUZZ_CHECK((head == std::vector<std::string>{f.levelAttribute, "line", "x", "y"}));
  }
  for (std::size_t n = 0; n < f.lines.size(); ++n) {
    const FuzzLine& line = f.lines[n];
    for (std::size_t p = 0; p < line.x.size(); ++p) {
      const std::vector<std::string> row = Record(text, at);
      FUZZ_CHECK(row.size() == 4 && row[1] == std::to_string(n + 1));
      CheckNumber(row[0], line.level);
      CheckNumber(row[2], line.x[p]);
      CheckNumber(row[3], line.y[p]);
    }
  }
  for (std::size_t n = 0; n < f.bands.size(); ++n) {
    const FuzzBand& band = f.bands[n];
    for (std::size_t r = 0; r < band.polygon.rings.size(); ++r) {
      for (const BandPoint& point : band.polygon.rings[r]) {
        const std::vector<std::string> row = Record(text, at);
        FUZZ_CHECK(row.size() == 6 && row[2] == std::to_string(n + 1) && row[3] == std::to_string(r));
        CheckNumber(row[0], band.minimum);
        CheckNumber(row[1], band.maximum);
        CheckNumber(row[4], point.x);
        CheckNumber(row[5], point.y);
      }
    }
  }
  FUZZ_CHECK(at == text.size());
  return 0;
}
