/*
 * Turns contour lines and band polygons into CSV rows appended to the caller's string. The
 * constructor fixes one of two headers, so the caller must follow Head with the row method that
 * matches the flag it passed. Columns that stay the same along a line or ring are formatted once
 * and repeated before each point.
 */
#include "isocontour/csv.h"

#include "isocontour/short_number.h"

// Doubling the inner quotes keeps them apart from the closing one: a"b becomes "a""b". An empty
// text comes back unquoted.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

CsvWriter::CsvWriter(const std::string& levelAttribute, const std::string& minAttribute,
                     const std::string& maxAttribute, bool polygons)
    : head_(polygons ? CsvField(minAttribute) + "," + CsvField(maxAttribute) + ",polygon,ring,x,y\n"
                     : CsvField(levelAttribute) + ",line,x,y\n") {}

void CsvWriter::Line(std::string& out, std::int64_t id, double level, const double* x, const double* y,
                     std::size_t points) const {
  std::string start;
  AppendShortNumber(start, level);
  start += ',' + std::to_string(id) + ',';
  for (std::size_t p = 0; p < points; ++p) {
    out += start;
    AppendShortNumber(out, x[p]);
    out += ',';
    AppendShortNumber(out, y[p]);
    out += '\n';
  }
}

void CsvWriter::Polygon(std::string& out, std::int64_t id, double minimum, double maximum,
                        const BandPolygon& polygon) const {
  std::string start;
  AppendShortNumber(start, minimum);
  start += ',';
  AppendShortNumber(start, maximum);
  start += ',' + std::to_string(id) + ',';
  for (std::size_t r = 0; r < polygon.rings.size(); ++r) {
    const std::string ringStart = start + std::to_string(r) + ',';
    for (const BandPoint& point : polygon.rings[r]) {
      out += ringStart;
      AppendShortNumber(out, point.x);
      out += ',';
      AppendShortNumber(out, point.y);
      out += '\n';
    }
  }
}
