// The command line of isocontour.
#pragma once

#include <optional>
#include <string>

#include "isocontour/grid.h"
#include "isocontour/levels.h"

enum class InputForm { kDetect, kXyz, kNodeLines, kEsriAscii, kRaster };

struct ContourOptions {
  std::string grid;        // GRID
  std::string outputBase;  // OUTPUT_BASE; empty: the grid's name without its folder and extension
  InputForm form = InputForm::kDetect;
  ReadOptions read;
  bool columnGiven = false;
  std::optional<int> skip;     // --skip N (node lines)
  std::optional<int> columns;  // --size IxJ (node lines)
  std::optional<int> rows;
  LevelRequest levels;
  bool strips = false;
  std::string svg, png, geojson, csv;
  bool labels = false;  // --labels: the level value along the plot's lines
  std::string workdir = ".";
  bool showForm = false;
  bool quiet = false;
  bool json = false;
  bool help = false;
  bool version = false;
};

struct ContourOptionsParse {
  ContourOptions options;
  std::string error;  // empty when the command line is valid
};

ContourOptionsParse ParseContourOptions(int argc, const char* const* argv);

extern const char kContourUsage[];
