// The part of isocontour that needs GDAL and librsvg, built as a module of
// its own and loaded only when a raster is read or a PNG written: linked
// into the program, their some 140 shared libraries cost every start about
// 70 ms, a tenth of isoliner's run on the largest grid.
#pragma once

#include <string>
#include <vector>

// A raster band as GDAL gives it.
struct RasterCells {
  std::string error;   // empty when read
  std::string driver;  // "GTiff"
  std::string crs;     // "EPSG:32633", or the system's name, or empty
  int width = 0;       // the raster's own size
  int height = 0;
  int columns = 0;     // cells a row read: width, or maxColumns by GDAL's averaging
  bool placed = false;  // a geotransform is known
  double transform[6] = {0, 1, 0, 0, 0, 1};
  bool hasNodata = false;
  double nodata = 0;
  std::vector<double> cells;  // columns * height, as the raster's rows run
};

struct GdalModule {
  void (*readRaster)(const std::string& name, int band, int maxColumns, RasterCells& out);
  // Renders svg into the PNG file png; false with error set.
  bool (*renderPng)(const std::string& svg, const std::string& png, std::string& error);
};

// The module's one entry, looked up by name.
extern "C" const GdalModule* IsocontourGdalModule();
inline constexpr char kGdalModuleEntry[] = "IsocontourGdalModule";
inline constexpr char kGdalModuleFile[] = "isocontour-gdal.so";

// The module, loaded on first use from beside the program or from
// ../lib/isoliner; null with error set when it cannot be.
const GdalModule* LoadGdalModule(std::string& error);
