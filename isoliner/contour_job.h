// The contour run's record, filled from the program's settings.
#pragma once

#include "contour/contour.h"
#include "isoliner/settings.h"

// Gives the contour run and the later registration of its level files the same job values,
// provided the settings stay unchanged between the two calls.
inline ContourJob ContourJobOf(const Settings& s) {
  // Designated initializers must follow the order in which ContourJob declares its members.
  return {.InputFile = s.InputFile,
          .OutputFile = s.OutputFile,
          .DataColumn = s.DataColumn,
          .SkipLines = s.SkipLines,
          .GridsI = s.GridsI,
          .GridsJ = s.GridsJ,
          .X0 = s.X0,
          .Y0 = s.Y0,
          .Dx = s.Dx,
          .Dy = s.Dy,
          .Minimum = s.Minimum,
          .Increment = s.Increment,
          .NumberOfLines = s.NumberOfLines,
          .Symmetrical = s.Symmetrical};
}
