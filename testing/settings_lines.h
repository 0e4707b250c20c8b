// isoliner's settings file as lines (library testing), shared by the file,
// form and fault tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "testing/testing.h"  // Lines

// The file with every field at its default.
inline const std::vector<std::string> kDefaultLines = {
    "Input.dat", "Output", "1", "0", "100", "100",
    " 0.00000000000000E+0000", " 0.00000000000000E+0000", " 1.00000000000000E+0000",
    " 1.00000000000000E+0000", " 0.00000000000000E+0000", " 1.00000000000000E+0000",
    "10", "200", "200", "20", "20", "No", "Yes",
};

// The settings file lines, 1-based as in the file.
enum SettingsLine {
  kInputFileLine = 1,
  kOutputFileLine,
  kDataColumnLine,
  kSkipLinesLine,
  kGridsILine,
  kGridsJLine,
  kX0Line,
  kY0Line,
  kDxLine,
  kDyLine,
  kMinimumLine,
  kIncrementLine,
  kNumberOfLinesLine,
  kOriginXLine,
  kOriginYLine,
  kGridSizeXLine,
  kGridSizeYLine,
  kSymmetricalLine,
  kCoordinateLine,
};

// The settings file text: the defaults with the given lines replaced, each
// ended by CR LF.
std::string SettingsFile(const std::vector<std::pair<SettingsLine, std::string>>& changes);
