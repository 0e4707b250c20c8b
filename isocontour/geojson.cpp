/*
 * Builds GeoJSON by appending text to the caller's string, so nothing here touches a file. The
 * constructor prepares the property keys once, each with its leading comma, because the ID always
 * comes first. FeatureStart then opens a feature and leaves its properties object open, and Line
 * or Polygon adds the values, closes it and writes the geometry.
 */
#include "isocontour/geojson.h"

#include <cstdio>

#include "isocontour/short_number.h"

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;  // bytes of UTF-8 pass as they are
    }
  }
  return out + "\"";
}

double RingArea2(const std::vector<BandPoint>& ring) {
  // Relative to the first point, so that far-off coordinates keep their digits.
  double area = 0;
  // Sums the fan of triangles from point 0. The square (0,0) (1,0) (1,1) (0,1) gives 1 + 1 = 2,
  // and fewer than three points give 0.
  for (std::size_t k = 1; k + 1 < ring.size(); ++k) {
    area += (ring[k].x - ring[0].x) * (ring[k + 1].y - ring[0].y) - (ring[k + 1].x - ring[0].x) * (ring[k].y - ring[0].y);
  }
  return area;
}

namespace {

// ,"name": as a member after the first.
std::string MemberKey(const std::string& name) {
  std::string key = ",";
  key += JsonString(name);
  key += ':';
  return key;
}

}  // namespace

GeoJsonWriter::GeoJsonWriter(const GeoJsonFormat& format)
    : format_(format),
      levelKey_(MemberKey(format.levelAttribute)),
      minKey_(MemberKey(format.minAttribute)),
      maxKey_(MemberKey(format.maxAttribute)) {}

void GeoJsonWriter::Head(std::string& out) const {
  out += "{\"type\":\"FeatureCollection\",";
  // Not in RFC 7946, which takes WGS 84 alone: the 2008 form that readers know.
  if (!format_.crsName.empty()) {
    out += "\"crs\":{\"type\":\"name\",\"properties\":{\"name\":" + JsonString(format_.crsName) + "}},";
  }
  out += "\"features\":[";
}

void GeoJsonWriter::Tail(std::string& out) const { out += "\n]}\n"; }

void GeoJsonWriter::FeatureStart(std::string& out, std::int64_t id) {
  // The comma goes before every feature but the first, so Tail has no trailing one to remove.
  // Nothing sets first_ back, so one writer makes one collection.
  out += first_ ? "\n" : ",\n";
  first_ = false;
  out += "{\"type\":\"Feature\",\"properties\":{\"ID\":";
  out += std::to_string(id);
}

void GeoJsonWriter::Line(std::string& out, std::int64_t id, double level, const double* x, const double* y,
                         std::size_t points) {
  FeatureStart(out, id);
  out += levelKey_;
  AppendShortNumber(out, level);
  out += "},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[";
  // Every point of a line has the same Z, so its text is made once; without threeD it stays empty
  // and adds nothing.
  std::string z;
  if (format_.threeD) {
    z = ",";
    AppendShortNumber(z, level);
  }
  for (std::size_t p = 0; p < points; ++p) {
    out += p ? ",[" : "[";
    AppendShortNumber(out, x[p]);
    out += ',';
    AppendShortNumber(out, y[p]);
    out += z;
    out += ']';
  }
  out += "]}}";
}

void GeoJsonWriter::Polygon(std::string& out, std::int64_t id, double minimum, double maximum,
                            const BandPolygon& polygon) {
  FeatureStart(out, id);
  out += minKey_;
  AppendShortNumber(out, minimum);
  out += maxKey_;
  AppendShortNumber(out, maximum);
  out += "},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[";
  for (std::size_t r = 0; r < polygon.rings.size(); ++r) {
    const std::vector<BandPoint>& ring = polygon.rings[r];
    // The right-hand rule, whatever way the ring came: the exterior
    // counter-clockwise, the holes clockwise.
    const bool reversed = r == 0 ? RingArea2(ring) < 0 : RingArea2(ring) > 0;
    out += r ? ",[" : "[";
    for (std::size_t k = 0; k < ring.size(); ++k) {
      // A ring that runs the wrong way is read from its last point to its first, which leaves the
      // caller's polygon unchanged.
      const BandPoint& point = ring[reversed ? ring.size() - 1 - k : k];
      out += k ? ",[" : "[";
      AppendShortNumber(out, point.x);
      out += ',';
      AppendShortNumber(out, point.y);
      out += ']';
    }
    out += ']';
  }
  out += "]}}";
}
