// The contour run's own steps in their plain form, one node line and one
// level number at a time, for the tests that hold the run to them.
#pragma once

#include <cstdint>
#include <string>

#include "real6/real6.h"
#include "textfiles/textfiles.h"

// The value of the next node line of grid: the number at position dataColumn
// (counted from 1), or 0 when the line holds no number there. Shows "File
// read error !" and waits for Return when the line left an error pending.
Real6 ReadGridValue(TextReader& grid, std::int16_t dataColumn);

// Two characters: '01'..'09', '10'..'99'; from 100 on the second and third
// digits ('10' for 100, '12' for 123).
std::string LevelSuffix(std::int16_t r);
