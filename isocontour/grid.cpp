/*
 * Scans a grid's values once for their limits, passing over NaN.
 */
#include "isocontour/grid.h"

#include <cmath>

bool ValueRange(const Grid& grid, double& minimum, double& maximum) {
  double lo = INFINITY, hi = -INFINITY;
  for (double v : grid.z) {
    if (std::isnan(v)) continue;
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  // Without a value lo stays above hi, and both limits become 0.
  const bool any = lo <= hi;
  minimum = any ? lo : 0;
  maximum = any ? hi : 0;
  return any;
}
