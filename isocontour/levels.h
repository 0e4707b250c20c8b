// The contour levels asked for, as the values handed to the engine: an even
// series made exactly as isoliner makes it from Minimum and Increment, or a
// list of values each stored as typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "real6/real6.h"

struct LevelRequest {
  std::optional<long double> interval;  // --interval STEP
  std::optional<long double> offset;    // --offset (with --interval only)
  std::vector<long double> list;        // --levels A,B,C / -fl A B C, as parsed
  std::optional<int> count;             // --count N
};

// The most levels one run takes: each has a file, a colour and a pass.
inline constexpr std::int64_t kMaxPlannedLevels = 100000;

struct LevelPlan {
  std::vector<double> levels;  // stored values, in the order of their files
  // An even series: level r is EvenLevel(minimum, increment, r), the values
  // isoliner gives the settings' Minimum, Increment and Number of Lines.
  bool even = false;
  Real6 minimum = kReal6Zero;
  Real6 increment = kReal6Zero;
  std::string how;    // "10 levels every 5 from offset 0", for the summary
  std::string error;  // not empty: no plan (too many levels)
};

// The plan for data from minimum to maximum. Without interval, list or
// count: about ten levels at a multiple of 1, 2 or 5 times a power of ten.
// A list is sorted, each value once.
LevelPlan PlanLevels(const LevelRequest& request, double minimum, double maximum);

// The smallest of 1, 2, 5 times a power of ten that is at least step.
long double NiceStep(long double step);

// Reads "A,B,C" onto levels; false with bad set at a text that is not a number.
bool ParseLevelList(const std::string& text, std::vector<long double>& levels, std::string& bad);
