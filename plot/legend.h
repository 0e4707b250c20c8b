// The key to the colours beside the plot area: up to kMostLegendRows
// level values a legend, one row each (with the name and the mark the
// levels carry); beyond, a colour bar with a tick at every level, and
// under it the levels that carry a mark.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plot/layout.h"
#include "plot/levels.h"
#include "plot/svg.h"

inline constexpr std::size_t kMostLegendRows = 12;

struct LegendRow {
  std::string colour;
  std::string text;  // the value, and its mark
  std::string name;  // in grey after it, or empty
};

struct Key {
  bool colourBar = false;
  double barWidth = 0;
  std::vector<LegendRow> rows;  // the legend's, or the marked levels under the bar
  LayoutSides Sides() const;
};

// The key to groups; marks[i] is level i's mark as drawn.
Key MakeKey(const std::vector<PlotLevel>& levels, const std::vector<LevelGroup>& groups,
            const std::vector<std::string>& marks);

void WriteKey(Page& out, const Layout& layout, const Key& key, const std::vector<LevelGroup>& groups);
