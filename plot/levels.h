// The levels as drawn: one group for each level value, in value order,
// whatever file or tile its lines came from, each with its colour.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plot/plot.h"

struct LevelGroup {
  double value = 0;
  std::string text;                  // the value as the legend and the labels show it
  std::string data;                  // the value for data-level: the shortest text of the stored value
  std::string colour;
  std::vector<std::size_t> members;  // indices into the levels, in their order
};

// The groups of levels: equal finite values share a group, sorted by value;
// a level whose value is not finite keeps a group of its own, after them,
// in the order given.
std::vector<LevelGroup> GroupLevels(const std::vector<PlotLevel>& levels);

// Where value v lies among the groups' values, as a fraction of the colour
// scale: 0 at the first, 1 at the last, between them in proportion; half a
// step beyond either end for a value outside them.
double ScalePosition(const std::vector<LevelGroup>& groups, double v);
