// The grids isocontour reads, brought into one form: a regular grid of
// nodes, rows from the first (lowest y) up, each value a stored Real6 held
// exactly as a double.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct Grid {
  int columns = 0;  // nodes per row
  int rows = 0;
  long double x0 = 0;  // the first node of the first row
  long double y0 = 0;
  long double dx = 1;
  long double dy = 1;
  std::vector<double> z;  // columns * rows, row by row, x running fastest
  std::size_t nodata = 0;  // nodes without a value: filled by ReadOptions::fill, else refused
  std::string form;        // "x y z text", "ESRI ASCII grid", the GDAL driver...
  std::string crs;         // the raster's reference system, "EPSG:4326", where known
  std::vector<std::string> notes;  // what was done to the data on the way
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
  std::optional<double> fill;  // --nodata VALUE: what nodes without a value get
  int band = 1;                // the raster band, from 1
  int maxColumns = 202;        // rasters wider than this are resampled by GDAL
};

struct GridRead {
  Grid grid;
  std::string error;  // empty when the grid is usable
};

// Reads x y z lines: numbers separated by blanks, tabs, commas or
// semicolons; LF, CR LF or CR ends; an optional header line of names;
// nodes in any order. The grid's shape, origin and spacing come from the
// distinct x and y values.
GridRead ReadXyzText(const std::string& name, const std::string& text, const ReadOptions& options);

// Reads an ESRI ASCII grid (ncols, nrows, xllcorner or xllcenter, ...,
// cellsize, NODATA_value, then the rows from the north).
GridRead ReadEsriAscii(const std::string& name, const std::string& text, const ReadOptions& options);

// Reads a band of a raster through GDAL; north-up rasters come out bottom
// row first. Wider than options.maxColumns: resampled by GDAL's averaging.
GridRead ReadRaster(const std::string& name, const ReadOptions& options);

// Averages the grid down to columns nodes a row, first and last node kept
// in place; says so in the notes.
void ResampleColumns(Grid& grid, int columns);

// The z range of the grid's values.
void ValueRange(const Grid& grid, double& minimum, double& maximum);
