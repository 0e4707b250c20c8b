// The GeoJSON text of contour lines and band polygons: a FeatureCollection,
// one feature a line (LineString) or band polygon (Polygon, its rings
// by the right-hand rule: exterior counter-clockwise, holes clockwise),
// each with the integer ID and the level (or the band's limits) as
// properties, every number the shortest text that reads back the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "contour/bands.h"

struct GeoJsonFormat {
  std::string levelAttribute = "level";
  std::string minAttribute = "min";
  std::string maxAttribute = "max";
  bool threeD = false;  // lines: [x, y, level]
  std::string crsName;  // the 2008 "crs" member's name ("urn:ogc:def:crs:EPSG::32633"); empty: none
};

class GeoJsonWriter {
 public:
  explicit GeoJsonWriter(const GeoJsonFormat& format);

  // Each appends its text to out; Head first, Tail last, features between.
  void Head(std::string& out) const;
  void Line(std::string& out, std::int64_t id, double level, const double* x, const double* y,
            std::size_t points);
  void Polygon(std::string& out, std::int64_t id, double minimum, double maximum, const BandPolygon& polygon);
  void Tail(std::string& out) const;

 private:
  void FeatureStart(std::string& out, std::int64_t id);

  GeoJsonFormat format_;
  std::string levelKey_;  // ,"level":
  std::string minKey_;
  std::string maxKey_;
  bool first_ = true;
};

// text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// Twice the signed area of ring (positive: counter-clockwise, y up).
double RingArea2(const std::vector<BandPoint>& ring);
