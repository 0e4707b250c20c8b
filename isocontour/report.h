// isocontour's summary: plain lines or one JSON object.
#pragma once

#include <string>
#include <vector>

#include "isocontour/input.h"
#include "isocontour/job.h"
#include "isocontour/levels.h"

struct Summary {
  const Input* input = nullptr;
  const LevelPlan* plan = nullptr;
  const JobResult* job = nullptr;
  std::vector<std::string> gridFiles;  // the node-line grids written
  std::vector<std::string> notes;      // how the job was split
  std::vector<std::string> others;  // the exports written
  std::vector<std::string> warnings;
  double fill = 0;  // what NODATA nodes were given
  double seconds = 0;
  int exitCode = 0;
};

std::string SummaryText(const Summary& summary);
std::string SummaryJson(const Summary& summary);
