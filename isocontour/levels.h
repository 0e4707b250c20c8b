// The contour levels asked for, and how they are split into isoliner runs:
// each run takes at most 20 evenly spaced levels (Minimum, Increment,
// Number of Lines), so longer or uneven lists take several runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct LevelRequest {
  std::optional<long double> interval;  // --interval STEP
  long double offset = 0;               // --offset
  std::vector<long double> list;        // --levels A,B,C
  std::optional<int> count;             // --count N
};

struct LevelRun {
  long double minimum = 0;    // a stored Real6 value
  long double increment = 1;  // a stored Real6 value
  int count = 0;              // 1..20
  int firstLevel = 0;         // the number of its first level among all, from 0
};

struct LevelPlan {
  std::vector<long double> levels;  // every level as isoliner computes and stores it
  std::vector<LevelRun> runs;
  std::string how;  // "10 levels from 0 every 5", for the summary
};

inline constexpr int kLevelsPerRun = 20;

// The plan for data from minimum to maximum. Without interval, list or
// count: about ten levels at a multiple of 1, 2 or 5 times a power of ten.
LevelPlan PlanLevels(const LevelRequest& request, double minimum, double maximum);

// The level value of level r (from 0) of a run, as isoliner computes it.
long double RunLevel(const LevelRun& run, int r);

// The smallest of 1, 2, 5 times a power of ten that is at least step.
long double NiceStep(long double step);

// Reads "A,B,C"; false at a text that is not a number.
bool ParseLevelList(const std::string& text, std::vector<long double>& levels, std::string& bad);
