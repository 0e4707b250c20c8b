// The worked example cell, shared by the cell and the run tests: corners
// (1,1,0) (2,1,0) (2,2,4) (1,2,4) at level 1, centre (1.5, 1.5, 2);
// triangles 1, 2 and 4 cross the level, triangle 3 lies wholly above it.
#pragma once

#include <string>
#include <vector>

#include "testing/testing.h"  // Lines

inline const std::vector<std::string> kWorkedSegments = {
    " 1.7500000E+0000  1.2500000E+0000  1.2500000E+0000  1.2500000E+0000 ",
    " 2.0000000E+0000  1.2500000E+0000  1.7500000E+0000  1.2500000E+0000 ",
    " 1.0000000E+0000  1.2500000E+0000  1.2500000E+0000  1.2500000E+0000 ",
};
// The mirror pass of the same cell.
inline const std::vector<std::string> kWorkedMirrorSegments = {
    "-1.7500000E+0000  1.2500000E+0000 -1.2500000E+0000  1.2500000E+0000 ",
    "-2.0000000E+0000  1.2500000E+0000 -1.7500000E+0000  1.2500000E+0000 ",
    "-1.0000000E+0000  1.2500000E+0000 -1.2500000E+0000  1.2500000E+0000 ",
};
