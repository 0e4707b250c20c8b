/*
 * Sorts levels into groups by value and finds where a value falls among those groups. The sort
 * puts equal values side by side, so comparing with the last group is enough to merge them.
 * Colours go by group index, which is known once the grouping is done.
 */
#include "plot/levels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "numtext/numtext.h"
#include "plot/colours.h"

std::vector<LevelGroup> GroupLevels(const std::vector<PlotLevel>& levels) {
  std::vector<std::size_t> order(levels.size());
  std::iota(order.begin(), order.end(), 0);
  const auto finite = [&](std::size_t i) { return std::isfinite(levels[i].value); };
  // Values that are not finite compare equal to each other, so the stable sort keeps their given
  // order and NaN does not upset the ordering.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (finite(a) != finite(b)) return finite(a);
    return finite(a) && levels[a].value < levels[b].value;
  });
  std::vector<LevelGroup> groups;
  for (const std::size_t i : order) {
    const PlotLevel& level = levels[i];
    if (groups.empty() || !finite(i) || groups.back().value != level.value) {
      LevelGroup group;
      group.value = level.value;
      group.data = finite(i) ? ShortestStoredText(level.value) : "";
      group.text = level.text.empty() ? group.data : level.text;
      groups.push_back(std::move(group));
    }
    groups.back().members.push_back(i);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) groups[g].colour = LevelColour(g, groups.size());
  return groups;
}

double ScalePosition(const std::vector<LevelGroup>& groups, double v) {
  std::vector<double> values;
  for (const LevelGroup& g : groups) {
    if (std::isfinite(g.value)) values.push_back(g.value);
  }
  if (values.size() < 2 || std::isnan(v)) return 0.5;
  const double last = static_cast<double>(values.size() - 1);
  const double step = 1 / last;
  if (v < values.front()) return -step / 2;
  if (v > values.back()) return 1 + step / 2;
  const auto above = std::upper_bound(values.begin(), values.end(), v);
  if (above == values.end()) return 1;
  const auto k = static_cast<double>(above - values.begin() - 1);
  const double lo = above[-1], hi = *above;
  // With values 10, 20 and 40, v = 30 gives k = 1 and (1 + 10 / 20) / 2 = 0.75.
  return (k + (v - lo) / (hi - lo)) / last;
}
