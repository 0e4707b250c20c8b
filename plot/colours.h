// The colours of the levels: viridis, a perceptually uniform scale readable
// by the colour-blind, dark to light in value order, without its palest end.
#pragma once

#include <cstddef>
#include <string>

// The colour at t of the scale, 0 the darkest, 1 the lightest used
// (t outside 0 .. 1 is clamped), "#rrggbb".
std::string ScaleColour(double t);
// The colour of level i of n in value order.
std::string LevelColour(std::size_t i, std::size_t n);
