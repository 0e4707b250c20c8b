// The input stage: the grid file's form found from its content (or the
// option), the grid read and checked against isoliner's limits.
#pragma once

#include <string>

#include "isocontour/grid.h"
#include "isocontour/job.h"
#include "isocontour/options.h"

inline constexpr int kMaxColumns = 202;   // isoliner's row buffer
inline constexpr int kMaxRows = 32767;    // Grids J is a 16-bit signed number

struct Input {
  bool asIs = false;  // a node-line grid isoliner reads as it is
  Grid grid;          // the grid read (for asIs: its size, spacing and values only)
  GridFile file;      // for asIs: the user's file as isoliner's settings name it
  double minimum = 0;  // the z range
  double maximum = 0;
  bool ranged = false;  // minimum and maximum hold the range
};

// Reads options.grid; false with error set (the file named, and why) when
// it cannot be used.
bool LoadInput(const ContourOptions& options, Input& input, std::string& error);
