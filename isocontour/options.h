// The command line of isocontour: the long forms and gdal_contour's short
// ones, one table of options.
#pragma once

#include <string>
#include <vector>

#include "isocontour/input.h"
#include "isocontour/levels.h"

enum class MapAspect { kAuto, kEqual, kGeo };

struct ContourOptions {
  InputRequest input;      // GRID and how to read it
  std::string outputBase;  // OUTPUT_BASE; empty: none given
  LevelRequest levels;
  bool strips = false;  // --strips: accepted, the full-resolution run is the only one
  // Outputs by their form; "-" is standard output.
  std::string svg, png, geojson, csv;
  std::vector<std::string> gis;  // -o FILE and a GIS-named second argument, through OGR
  std::string driver;            // -f NAME: the OGR driver for gis
  std::string attribute = "level";
  std::string minAttribute = "min";
  std::string maxAttribute = "max";
  bool threeD = false;
  bool polygons = false;
  bool rfc7946 = false;
  // The map.
  MapAspect aspect = MapAspect::kAuto;
  std::string title;
  int width = 1000;
  bool labels = false;
  bool quiet = false;
  bool json = false;
  bool help = false;
  bool version = false;
};

struct ContourOptionsParse {
  ContourOptions options;
  std::string error;  // empty when the command line is valid
};

ContourOptionsParse ParseContourOptions(int argc, const char* const* argv);

// Whether name's extension is one of a GIS file (.gpkg .shp .fgb .geojson
// .json .csv .kml .gml), any case.
bool HasGisExtension(const std::string& name);

extern const char kContourUsage[];
