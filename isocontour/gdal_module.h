// The part of isocontour that needs GDAL and librsvg, built as a module of
// its own and loaded only when a raster is read, a GIS file written or a PNG
// made: linked into the program, their some 140 shared libraries cost every
// start about 70 ms, a tenth of isoliner's run on the largest grid.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "contour/bands.h"
#include "isocontour/grid.h"

// A raster opened for reading block by block.
struct RasterInfo {
  std::string driver;  // "GTiff"
  int width = 0;
  int height = 0;
  int bands = 0;
  bool placed = false;  // a geotransform is known
  double transform[6] = {0, 1, 0, 0, 0, 1};
  bool hasNodata = false;
  double nodata = 0;
  int blockWidth = 0;  // the band's natural block
  int blockHeight = 0;
  CrsInfo crs;
  std::vector<std::string> files;  // every file GDAL reads for it (sidecars, a VRT's sources)
};
struct RasterReader;  // opaque, the module's own

// A GIS file of contour lines or band polygons, written through OGR.
struct VectorLayerOptions {
  std::string name;    // the file
  std::string driver;  // OGR's short name ("GPKG", "ESRI Shapefile"); empty: from the name's extension
  std::string crsWkt;  // the layer's reference system; empty: none
  std::string levelAttribute = "level";  // lines: the level's value
  std::string minAttribute = "min";      // polygons: the band's limits
  std::string maxAttribute = "max";
  bool threeD = false;    // lines: Z = the level
  bool polygons = false;  // the layer holds band polygons, not lines
};
struct VectorWriter;  // opaque, the module's own

struct GdalModule {
  // Renders svg into the PNG file png; false with error set.
  bool (*renderPng)(const std::string& svg, const std::string& png, std::string& error);

  // Rasters block by block: open (null with error set), a window of the
  // band (x, y from the top left, as the raster's rows run) into out as
  // outWidth × outHeight doubles (averaged when smaller than the window),
  // close.
  RasterReader* (*openRaster)(const std::string& name, int band, RasterInfo& info, std::string& error);
  bool (*readRasterWindow)(RasterReader* reader, int x, int y, int width, int height, double* out, int outWidth,
                           int outHeight, std::string& error);
  void (*closeRaster)(RasterReader* reader);
  // Whether GDAL recognises name as a raster (any driver, virtual paths too,
  // but not as x y z text or an ESRI grid, which isocontour reads itself).
  bool (*isRaster)(const std::string& name);
  // The CRS of a WKT or .prj text (ESRI's WKT too); false with error set.
  bool (*describeCrs)(const std::string& text, CrsInfo& out, std::string& error);

  // GIS files: the driver a name's extension implies ("" when none),
  // whether the options can be written at all (the driver, the name, the
  // attributes; false with error set), open (null with error set; nothing
  // is written in place until close), features, close (keep: renamed into
  // place whole; else removed).
  std::string (*driverFor)(const std::string& name);
  bool (*checkVector)(const VectorLayerOptions& options, std::string& error);
  VectorWriter* (*openVector)(const VectorLayerOptions& options, std::string& error);
  bool (*writeLine)(VectorWriter* writer, double level, const double* x, const double* y, std::size_t points,
                    std::string& error);
  bool (*writePolygon)(VectorWriter* writer, double minimum, double maximum, const BandPolygon& polygon,
                       std::string& error);
  bool (*closeVector)(VectorWriter* writer, bool keep, std::string& error);
  // x, y (n points in crsWkt) turned into longitude, latitude of WGS 84 in
  // place; false with error set.
  bool (*toLonLat)(const std::string& crsWkt, double* x, double* y, std::size_t n, std::string& error);
};

// The module's one entry, looked up by name.
extern "C" const GdalModule* IsocontourGdalModule();
inline constexpr char kGdalModuleEntry[] = "IsocontourGdalModule";
inline constexpr char kGdalModuleFile[] = "isocontour-gdal.so";

// The module, loaded on first use from beside the program or from
// ../lib/isoliner; null with error set when it cannot be.
const GdalModule* LoadGdalModule(std::string& error);
