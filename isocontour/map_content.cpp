/*
 * Gathers the contour lines and band polygons a map will show, and works out the plot's axes from
 * the grid frame. Each line or polygon passes its point count through Keeps before its coordinates
 * are copied, so one running total governs both kinds. Once that total goes over the limit the
 * geometry held is dropped, while counting goes on so that a refusal can state the full number of
 * points.
 */
#include <algorithm>

#include "isocontour/outputs.h"
#include "isocontour/short_number.h"
#include "real6/real6.h"

MapContent::MapContent(const std::vector<double>& levels, std::size_t pointLimit) : pointLimit_(pointLimit) {
  for (const double value : levels) {
    PlotLevel level;
    level.value = value;
    AppendShortNumber(level.text, value);
    levels_.push_back(std::move(level));
  }
}

// Adds before it tests, so the total includes the item being refused. The levels stay in place
// with their values and texts; only their lines and the bands are emptied, once, on the call that
// crosses the limit.
bool MapContent::Keeps(std::size_t points) {
  const bool wasOver = overLimit();
  points_ += points;
  if (!overLimit()) return true;
  if (!wasOver) {  // the map is refused in the end: what it holds goes now
    for (PlotLevel& level : levels_) level.lines = {};
    bands_ = {};
  }
  return false;
}

void MapContent::TakeLine(int levelIndex, const double* x, const double* y, std::size_t points) {
  // The index is tested before Keeps, so a line of an unknown level adds nothing to the total.
  if (levelIndex < 0 || static_cast<std::size_t>(levelIndex) >= levels_.size() || !Keeps(points)) return;
  std::vector<PlotVertex> line(points);
  for (std::size_t p = 0; p < points; ++p) line[p] = {x[p], y[p]};
  levels_[static_cast<std::size_t>(levelIndex)].lines.push_back(std::move(line));
}

void MapContent::TakeBand(double minimum, double maximum, const BandPolygon& polygon) {
  // Counted over all rings first: a polygon is kept whole or not at all, holes included.
  std::size_t points = 0;
  for (const std::vector<BandPoint>& ring : polygon.rings) points += ring.size();
  if (!Keeps(points)) return;
  // The engine gives each band's polygons together: one PlotBand a band.
  if (bands_.empty() || bands_.back().minimum != minimum || bands_.back().maximum != maximum) {
    // Only the last band is compared: polygons of 0 to 10, 0 to 10 and 10 to 20 give two entries,
    // the first with two polygons.
    bands_.push_back({minimum, maximum, {}});
  }
  std::vector<std::vector<PlotVertex>> rings;
  for (const std::vector<BandPoint>& ring : polygon.rings) {
    std::vector<PlotVertex>& out = rings.emplace_back();
    for (const BandPoint& point : ring) out.push_back({point.x, point.y});
  }
  bands_.back().polygons.push_back(std::move(rings));
}

PlotAxes MapAxes(const GridFrame& frame, const CrsInfo& crs) {
  // The nodes lie at X0 + I·Dx for I = 1 .. columns, in the working
  // precision and stored, as the engine places them.
  const long double x0 = FromReal6(frame.x0), dx = FromReal6(frame.dx);
  const long double y0 = FromReal6(frame.y0), dy = FromReal6(frame.dy);
  // With x0 = 100, dx = 10 and 5 columns the nodes run from 110 to 150; x0 itself is no node.
  const double xFirst = Real6ToDouble(ToReal6(x0 + dx));
  const double xLast = Real6ToDouble(ToReal6(x0 + static_cast<long double>(frame.columns) * dx));
  const double yFirst = Real6ToDouble(ToReal6(y0 + dy));
  const double yLast = Real6ToDouble(ToReal6(y0 + static_cast<long double>(frame.rows) * dy));
  PlotAxes axes;
  // A negative step puts the first node at the high end (x0 = 100, dx = -10, 5 columns: 90 down to
  // 50), so the ends are sorted here.
  axes.xMin = std::min(xFirst, xLast);
  axes.xMax = std::max(xFirst, xLast);
  axes.yMin = std::min(yFirst, yLast);
  axes.yMax = std::max(yFirst, yLast);
  axes.geographic = crs.geographic;
  const std::string units = crs.units.empty() ? "" : " (" + crs.units + ")";
  axes.xLabel = (crs.geographic ? "longitude" : "x") + units;
  axes.yLabel = (crs.geographic ? "latitude" : "y") + units;
  return axes;
}
