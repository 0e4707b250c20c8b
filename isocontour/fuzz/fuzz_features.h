// The features the writers' fuzz targets write, taken from the fuzzer's
// bytes: the attributes' names (any bytes), then lines or band polygons of
// raw doubles (any bits: infinities, NaN, -0, denormals).
//
// Input: [flags: bit 0 polygons, bit 1 3D] [name lengths: level, min, max,
//        crs] [the four names] then features: [points (lines) or rings]
//        [each ring's points] [points: 8 bytes x, 8 bytes y]...
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "contour/bands.h"
#include "testing/fuzz.h"

struct FuzzLine {
  double level = 0;
  std::vector<double> x, y;
};
struct FuzzBand {
  double minimum = 0;
  double maximum = 0;
  BandPolygon polygon;
};
struct FuzzFeatures {
  bool polygons = false;
  bool threeD = false;
  std::string levelAttribute, minAttribute, maxAttribute, crsName;
  std::vector<FuzzLine> lines;
  std::vector<FuzzBand> bands;
};

inline double FuzzDouble(FuzzBytes& bytes) {
  std::uint8_t raw[8];
  for (std::uint8_t& b : raw) b = bytes.Byte();
  double value;
  std::memcpy(&value, raw, sizeof value);
  return value;
}

inline std::vector<BandPoint> FuzzRing(FuzzBytes& bytes) {
  std::vector<BandPoint> ring(bytes.Byte() % 16);
  for (BandPoint& point : ring) {
    point.x = FuzzDouble(bytes);
    point.y = FuzzDouble(bytes);
  }
  return ring;
}

inline FuzzFeatures DecodeFeatures(FuzzBytes bytes) {
  FuzzFeatures f;
  const std::uint8_t flags = bytes.Byte();
  f.polygons = flags & 1;
  f.threeD = flags & 2;
  std::size_t lengths[4];
  for (std::size_t& length : lengths) length = bytes.Byte() % 24;
  f.levelAttribute = bytes.Text(lengths[0]);
  f.minAttribute = bytes.Text(lengths[1]);
  f.maxAttribute = bytes.Text(lengths[2]);
  f.crsName = bytes.Text(lengths[3]);
  while (!bytes.Empty()) {
    if (f.polygons) {
      FuzzBand band;
      band.minimum = FuzzDouble(bytes);
      band.maximum = FuzzDouble(bytes);
      band.polygon.rings.resize(1 + bytes.Byte() % 3);
      for (auto& ring : band.polygon.rings) ring = FuzzRing(bytes);
      f.bands.push_back(std::move(band));
    } else {
      FuzzLine line;
      line.level = FuzzDouble(bytes);
      for (const BandPoint& point : FuzzRing(bytes)) {
        line.x.push_back(point.x);
        line.y.push_back(point.y);
      }
      f.lines.push_back(std::move(line));
    }
  }
  return f;
}

// Whether text reads back as value, to the bit; a value that is not finite
// is written as null (kNull in JSON, the text "null" in CSV).
inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
