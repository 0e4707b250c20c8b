// Rasters through the GDAL library (in its module): any format GDAL reads.
#include <cmath>

#include "isocontour/gdal_module.h"
#include "isocontour/grid.h"
#include "real6/real6.h"

// Fills result.grid with the south-west node first, rows going north. Each refusal returns early
// with result.error set to the file name and the reason.
GridRead ReadRaster(const std::string& name, const ReadOptions& options) {
  GridRead result;
  Grid& grid = result.grid;
  std::string error;
  const GdalModule* gdal = LoadGdalModule(error);
  if (!gdal) {
    result.error = name + ": " + error;
    return result;
  }
  RasterCells raster;
  gdal->readRaster(name, options.band, options.maxColumns, raster);
  const double* transform = raster.transform;
  // Each test needs raster.error still empty, so a failure reported by the reader is kept and the
  // first refusal wins.
  if (raster.error.empty() && (transform[2] != 0 || transform[4] != 0)) {
    raster.error = "the raster is rotated or sheared; isocontour takes rasters whose rows run along x";
  } else if (raster.error.empty() && (raster.width < 2 || raster.height < 2)) {
    raster.error = std::to_string(raster.width) + " x " + std::to_string(raster.height) +
                   " cells; a grid needs at least 2 x 2";
  } else if (raster.error.empty() && transform[1] < 0) {
    raster.error = "the raster's columns run towards smaller x";
  }
  if (!raster.error.empty()) {
    result.error = name + ": " + raster.error;
    return result;
  }
  grid.columns = raster.columns;
  grid.rows = raster.height;
  if (grid.columns != raster.width) {
    grid.notes.push_back("resampled from " + std::to_string(raster.width) + " to " + std::to_string(grid.columns) +
                         " columns by GDAL's averaging (isoliner takes at most 202 nodes a row)");
  }
  // Cell centres: pixel (c, r) covers [c, c + 1) x [r, r + 1) of the transform.
  const long double cellX = static_cast<long double>(transform[1]) * raster.width / grid.columns;
  const long double cellY = transform[5];
  // A raster without a placement counts as north-up and gets unit spacing from (1, 1).
  const bool northUp = !raster.placed || cellY < 0;
  // Averaging widens the cells: 404 pixels of width 1 read as 202 columns give dx 2. Rows are not
  // resampled, so dy is the pixel height.
  grid.dx = raster.placed ? cellX : 1;
  grid.dy = raster.placed ? std::fabs(cellY) : 1;
  grid.x0 = raster.placed ? transform[0] + cellX / 2 : 1;
  // The centre of the southmost row. North-up with top edge 19.5, cellY -1 and 20 rows: 19.5 -
  // 19.5 = 0. Otherwise row 0 is already the southmost, half a cell in.
  grid.y0 = raster.placed ? (northUp ? transform[3] + cellY * (raster.height - 0.5L) : transform[3] + cellY / 2) : 1;
  grid.z.resize(raster.cells.size());
  const std::size_t columns = static_cast<std::size_t>(grid.columns);
  // Fill and data alike go through Real6 and back, so the grid holds only values a Real6 can hold.
  const double fill = options.fill ? Real6ToDouble(Real6FromDouble(*options.fill)) : 0.0;
  for (int r = 0; r < raster.height; ++r) {
    // A north-up raster's first row is the northmost: it is written last.
    const std::size_t to = static_cast<std::size_t>(northUp ? raster.height - 1 - r : r) * columns;
    for (std::size_t c = 0; c < columns; ++c) {
      const double v = raster.cells[static_cast<std::size_t>(r) * columns + c];
      // NaN equals nothing, itself included, so a NaN nodata value would never match by == alone.
      if (std::isnan(v) || (raster.hasNodata && v == raster.nodata)) {
        ++grid.nodata;
        grid.z[to + c] = fill;
      } else {
        grid.z[to + c] = Real6ToDouble(Real6FromDouble(v));
      }
    }
  }
  grid.form = raster.driver + " raster, band " + std::to_string(options.band);
  grid.crs = raster.crs;
  return result;
}
