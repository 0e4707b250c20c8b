// Warnings on standard error where a run would otherwise do nothing useful
// without a word: a grid file that isoliner reads as one line, and levels
// that no cell of the grid reached.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "isohost/registration.h"

// True when bytes (the first bytes of a grid file) hold a line feed but no
// carriage return before the end of the file (byte 26 ends a text file).
bool HasLineFeedsOnly(std::string_view bytes);

// Before the child: the warning for the grid file that the settings file of
// the current folder names (the default name without one), when its first
// 64 KiB hold line feeds but no carriage return. Nothing when either file
// cannot be read or is not a regular file.
std::optional<std::string> LineEndWarning();

// After the child: the warning when this run registered level files and
// every one of them holds its level line only, with the levels and the range
// of the values isoliner read from the grid that the settings file names.
std::optional<std::string> NoLevelReachedWarning(const Registration& registration);

// Writes either warning, when there is one, to standard error.
void WarnOfLineEnds();
void WarnIfNoLevelReached(const Registration& registration);
