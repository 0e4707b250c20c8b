// The grids isocontour reads, brought into one form: a regular grid of
// nodes held in memory, rows from the first (lowest y) up, each value a
// stored Real6 held exactly as a double, NaN where there is no data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contour/engine.h"

// A coordinate reference system as GDAL describes it.
struct CrsInfo {
  std::string name;  // "EPSG:32633" where GDAL knows the authority, else the WKT's own name; empty: none
  std::string wkt;   // the full WKT (for the OGR outputs), empty: none
  int epsg = 0;      // the EPSG code, 0 when none
  bool geographic = false;  // degrees of longitude and latitude
  bool wgs84 = false;       // WGS 84 lon/lat (EPSG:4326 or OGC CRS84)
  std::string units;        // "metre", "degree", ... for the axis labels; empty when unknown
};

struct Grid {
  // The size, and X0, Y0, Dx, Dy as a user would type them on isoliner's
  // form for this grid: X0 one step before the first node, each the
  // shortest decimal the input's coordinates imply, stored.
  GridFrame frame;
  std::vector<double> z;   // frame.columns * frame.rows, row by row, x running fastest; NaN: no data
  std::size_t nodata = 0;  // nodes without data (NaN in z) once --nodata has filled what it fills
  std::string form;        // "x y z text", "ESRI ASCII grid", "node lines", the GDAL driver...
  CrsInfo crs;
  std::vector<std::string> notes;  // what was done to the data on the way ("averaged 2 x 2 ...")
};

// How a text file's columns are chosen.
struct TextColumns {
  std::string value = "3";  // a number counted from 1, or a header name
  int x = 1;
  int y = 2;
};

// What every reader takes besides the file.
struct ReadOptions {
  TextColumns columns;
  std::optional<double> fill;         // --nodata VALUE: nodes without data get this value
  std::optional<double> nodataValue;  // --nodata-value V (-snodata): this value means no data
  int band = 1;                       // the raster band, from 1
  int resample = 1;                   // --resample FACTOR: FACTOR x FACTOR nodes averaged into one
};

// The z range of the grid's values with data; false when none has data.
bool ValueRange(const Grid& grid, double& minimum, double& maximum);
