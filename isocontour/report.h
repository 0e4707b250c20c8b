// isocontour's summary: plain lines or one JSON object.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "isocontour/input.h"
#include "isocontour/levels.h"

struct LevelFileWritten {
  double level = 0;
  std::string file;
  std::size_t segments = 0;
};

struct Summary {
  const Input* input = nullptr;
  const LevelPlan* plan = nullptr;
  std::vector<LevelFileWritten> levelFiles;  // empty when none were asked for
  std::size_t lines = 0;     // whole lines handed to the GIS outputs and the map
  std::size_t polygons = 0;  // band polygons
  std::vector<std::string> written;  // every other output, in the order written
  std::vector<std::string> notes;    // how the run was made (resample, --strips)
  std::vector<std::string> warnings;
  std::vector<std::string> problems;  // what failed
  int threads = 0;
  double seconds = 0;
  int exitCode = 0;
};

std::string SummaryText(const Summary& summary);
std::string SummaryJson(const Summary& summary);

