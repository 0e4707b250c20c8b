// The input stage: the grid file's form found from its content (or the
// option), the grid read whole into memory and checked.
#pragma once

#include <optional>
#include <string>

#include "isocontour/grid.h"

enum class InputForm { kDetect, kXyz, kNodeLines, kEsriAscii, kRaster };

// What the command line says about the input.
struct InputRequest {
  std::string name;  // the file, "-" for standard input, or a GDAL virtual path
  InputForm form = InputForm::kDetect;
  ReadOptions read;
  bool columnGiven = false;
  std::optional<int> skip;             // --skip N (node lines)
  std::optional<std::int64_t> columns;  // --size IxJ (node lines)
  std::optional<std::int64_t> rows;
  std::string settingsFolder = ".";  // where a node-line grid's $ISOL$.CFG is looked for
  // Told, on the caller's thread, how far the long reads have come (a
  // raster's rows, a node-line grid's nodes): done of total, every few
  // million nodes. None: nothing is told.
  void* progressContext = nullptr;
  void (*progress)(void* context, std::int64_t done, std::int64_t total) = nullptr;
};

struct Input {
  Grid grid;
  double minimum = 0;  // the z range of the nodes with data
  double maximum = 0;
  bool ranged = false;  // some node has data
  // The files the input was read from (the grid and its sidecars), for the
  // check that no output is one of them.
  std::vector<std::string> files;
};

// Reads request.name; false with error set (the file named, and why) when
// it cannot be used.
bool LoadInput(const InputRequest& request, Input& input, std::string& error);
