// The CSV text of contour lines and band polygons, one row a point, every
// number the shortest text that reads back the same:
//   lines:    level,line,x,y                 (line: the feature's ID, from 1)
//   polygons: min,max,polygon,ring,x,y       (ring 0 the exterior, then the holes)
// with the attributes' names as the user chose them in the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "contour/bands.h"

class CsvWriter {
 public:
  // polygons: the polygon header, else the lines'.
  CsvWriter(const std::string& levelAttribute, const std::string& minAttribute, const std::string& maxAttribute,
            bool polygons);

  void Head(std::string& out) const { out += head_; }
  void Line(std::string& out, std::int64_t id, double level, const double* x, const double* y,
            std::size_t points) const;
  void Polygon(std::string& out, std::int64_t id, double minimum, double maximum,
               const BandPolygon& polygon) const;

 private:
  std::string head_;
};

// A CSV field: as it is, or quoted (quotes doubled) when it holds a comma,
// a quote or a line end.
std::string CsvField(const std::string& text);
