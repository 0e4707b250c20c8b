// Rasters through the GDAL library (in its module): any format GDAL reads,
// read in bands of rows straight into the grid, so the raster is held once.
#include <algorithm>
#include <cmath>
#include <memory>

#include "isocontour/gdal_module.h"
#include "isocontour/readers.h"
#include "isocontour/text.h"
#include "real6/stored_double.h"

namespace {

// The doubles a band of rows is read through: 8 MiB.
constexpr std::uint64_t kBandValues = std::uint64_t{1} << 20;

// Deleter for the reader's unique_ptr. It carries the module pointer because a reader opened by
// the module has to be closed through the same module. unique_ptr skips the deleter on a null
// pointer, so a failed open closes nothing.
struct RasterCloser {
  const GdalModule* gdal;
  void operator()(RasterReader* reader) const { gdal->closeRaster(reader); }
};

// The frame of a placed raster: pixel (c, r) covers [c, c + 1) x [r, r + 1)
// of the transform, and a node of the grid stands at the centre of factor x
// factor pixels, the grid's rows from the south.
bool PlacedFrame(const RasterInfo& info, int factor, std::int64_t columns, std::int64_t rows, GridFrame& frame) {
  // The frame's origin lies one step before the first node, hence the subtraction of dx and dy
  // below. With t[0] = 100, t[1] = 10 and factor 2, dx is 20, the first node stands at 110 and x0
  // is 90.
  const double* t = info.transform;
  const Decimal dx = Times(ShortestDecimal(t[1]), factor);
  const Decimal cellY = Times(ShortestDecimal(t[5]), factor);  // negative when north up
  const Decimal firstX = Add(ShortestDecimal(t[0]), Half(dx));
  Decimal dy, firstY;
  if (t[5] < 0) {
    // The transform starts at the north edge, so the south edge is found by stepping down rows
    // cells, then half a cell back up. With t[3] = 500, t[5] = -10, factor 2 and 4 rows, the edge
    // is 420, firstY 430 and y0 410. Pixel rows left over by the factor fall off at the south.
    dy = Times(cellY, -1);
    firstY = Add(Add(ShortestDecimal(t[3]), Times(cellY, rows)), Half(dy));
  } else {
    dy = cellY;
    firstY = Add(ShortestDecimal(t[3]), Half(dy));
  }
  const Decimal x0 = Subtract(firstX, dx), y0 = Subtract(firstY, dy);
  Real6 unused;
  // A step of zero can be stored, so the first byte of dx and dy is tested as well. The last two
  // conditions try the far column and row, x0 + columns * dx and y0 + rows * dy: a frame may start
  // within the stored range and still run out of it.
  return StoreDecimal(x0, frame.x0) && StoreDecimal(y0, frame.y0) && StoreDecimal(dx, frame.dx) &&
         StoreDecimal(dy, frame.dy) && frame.dx.bytes[0] != 0 && frame.dy.bytes[0] != 0 &&
         StoreDecimal(Add(x0, Times(dx, columns)), unused) && StoreDecimal(Add(y0, Times(dy, rows)), unused);
}

}  // namespace

bool ReadRasterFile(const std::string& openName, const std::string& name, const ReadOptions& options, Grid& grid,
                    std::vector<std::string>& files, const ReadProgress& progress, std::string& error) {
  std::string failure;
  const GdalModule* gdal = LoadGdalModule(failure);
  if (!gdal) {
    error = name + ": " + failure;
    return false;
  }
  RasterInfo info;
  std::unique_ptr<RasterReader, RasterCloser> reader(gdal->openRaster(openName, options.band, info, failure),
                                                     RasterCloser{gdal});
  if (!reader) {
    error = name + ": " + failure;
    return false;
  }
  for (const std::string& f : info.files) {
    // The grid itself is named already; a descriptor's path is gone once read.
    if (f != openName && f.rfind("/proc/self/fd/", 0) != 0 && std::find(files.begin(), files.end(), f) == files.end()) {
      files.push_back(f);
    }
  }
  const double* t = info.transform;
  // t[2] and t[4] shift x with the row and y with the column. The grid has one step for each axis
  // and cannot hold such a shift.
  if (t[2] != 0 || t[4] != 0) {
    error = name + ": the raster is rotated or sheared; isocontour takes rasters whose rows run along x";
    return false;
  }
  // A zero t[1] passes here and is refused by PlacedFrame's test of the stored step.
  if (t[1] < 0) {
    error = name + ": the raster's columns run towards smaller x";
    return false;
  }
  // Integer division drops the columns and rows that do not fill a whole node: 1001 x 500 pixels
  // at factor 4 give 250 x 125 nodes, and the last pixel column is never read.
  const int factor = std::max(1, options.resample);
  const std::int64_t columns = info.width / factor, rows = info.height / factor;
  if (columns < 2 || rows < 2) {
    error = name + ": " + std::to_string(info.width) + " x " + std::to_string(info.height) + " cells" +
            (factor > 1 ? " give " + std::to_string(columns) + " x " + std::to_string(rows) + " nodes averaged " +
                              std::to_string(factor) + " x " + std::to_string(factor)
                        : "") +
            "; a grid needs at least 2 x 2";
    return false;
  }
  // Must stay ahead of the assign below, which takes the memory for all the nodes at once.
  if (static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows) > MaxGridNodes()) {
    error = TooManyNodes(name, static_cast<std::uint64_t>(columns), static_cast<std::uint64_t>(rows));
    return false;
  }
  GridFrame& frame = grid.frame;
  frame.columns = columns;
  frame.rows = rows;
  // A raster without a placement is taken as north up, so its first row becomes the grid's top
  // row.
  const bool northUp = !info.placed || t[5] < 0;
  if (!info.placed) {
    // Pixels numbered from 1, each factor wide.
    frame.x0 = frame.y0 = kReal6Zero;
    frame.dx = frame.dy = ToReal6(factor);
  } else if (!PlacedFrame(info, factor, columns, rows, frame)) {
    error = name + ": the raster's origin and cell size lie outside the range of a stored real (" + kStoredRange + ")";
    return false;
  }
  grid.z.assign(static_cast<std::size_t>(columns * rows), 0.0);
  // At 4000 columns a band is 1048576 / 4000 = 262 rows. A row wider than kBandValues gives 0,
  // which the clamp lifts to 1, so band then grows to one full row. The clamp needs rows to be at
  // least 1, which the 2 x 2 test has ensured.
  const std::int64_t bandRows =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(kBandValues) / columns, 1, rows);
  std::vector<double> band(static_cast<std::size_t>(bandRows * columns));
  for (std::int64_t r0 = 0; r0 < rows; r0 += bandRows) {
    progress(r0, rows);
    // The last band is usually short: 1000 rows in bands of 262 end with one of 214.
    const std::int64_t count = std::min(bandRows, rows - r0);
    // The window is given in pixels and the buffer in nodes, factor times fewer each way, so the
    // reduction to nodes happens inside this call and band receives one value per node.
    if (!gdal->readRasterWindow(reader.get(), 0, static_cast<int>(r0 * factor), static_cast<int>(columns * factor),
                                static_cast<int>(count * factor), band.data(), static_cast<int>(columns),
                                static_cast<int>(count), failure)) {
      error = name + ": " + failure;
      return false;
    }
    for (std::int64_t r = 0; r < count; ++r) {
      const std::int64_t row = r0 + r;
      // A north-up raster's first row is the northmost: it is the grid's last.
      double* to = grid.z.data() + (northUp ? rows - 1 - row : row) * columns;
      const double* from = band.data() + r * columns;
      for (std::int64_t c = 0; c < columns; ++c) {
        const double v = from[c];
        // The nodata test comes before the range test because a nodata value may itself lie
        // outside the stored range and would otherwise fail the whole read. A NaN nodata never
        // compares equal, but isnan catches it.
        if (std::isnan(v) || (info.hasNodata && v == info.nodata)) {
          to[c] = std::nan("");
        } else if (!std::isfinite(v) || !InStoredRange(v)) {
          // Row and column count from 1 in the file's order, not the grid's, and in averaged nodes
          // when factor is above 1. The grid is left partly filled on this return.
          error = name + ": band " + std::to_string(options.band) + ", row " + std::to_string(row + 1) +
                  ", column " + std::to_string(c + 1) + ": the value " + ShortNumber(v) +
                  " is outside the range of a stored real (" + kStoredRange + ")";
          return false;
        } else {
          to[c] = StoredDouble(v);
        }
      }
    }
  }
  // The loop reports before each band, so only this call tells the caller that all rows are done.
  progress(rows, rows);
  if (factor > 1) {
    grid.notes.push_back("averaged " + std::to_string(factor) + " x " + std::to_string(factor) +
                         " nodes into one: " + std::to_string(columns) + " x " + std::to_string(rows) + " from " +
                         std::to_string(info.width) + " x " + std::to_string(info.height));
  }
  grid.form = info.driver + " raster, band " + std::to_string(options.band);
  grid.crs = info.crs;
  return true;
}
