// isoliner's settings file as lines, shared by the file, form and fault
// tests.
#pragma once

#include <string>
#include <vector>

#include "testing/testing.h"  // Lines

// The file with every field at its default.
inline const std::vector<std::string> kDefaultLines = {
    "Input.dat", "Output", "1", "0", "100", "100",
    " 0.00000000000000E+0000", " 0.00000000000000E+0000", " 1.00000000000000E+0000",
    " 1.00000000000000E+0000", " 0.00000000000000E+0000", " 1.00000000000000E+0000",
    "10", "200", "200", "20", "20", "No", "Yes",
};
