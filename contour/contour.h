// The contour run: one pass over the grid file, one level file per level,
// every cell split into four triangles around its centre.
#pragma once

#include <cstdint>
#include <string>

#include "real6/real6.h"

inline constexpr int kMaxLevels = 20;    // level file slots
inline constexpr int kMaxRowNodes = 202;  // row buffer slots

// What one run reads: the grid file and its layout, the levels and the level
// files' base name. The program fills it from its own settings.
struct ContourJob {
  std::string InputFile;
  std::string OutputFile;  // the base of the level file names (LevelFileName)
  std::int16_t DataColumn = 0;
  std::int16_t SkipLines = 0;
  std::int16_t GridsI = 0;
  std::int16_t GridsJ = 0;
  Real6 X0 = kReal6Zero;
  Real6 Y0 = kReal6Zero;
  Real6 Dx = kReal6Zero;
  Real6 Dy = kReal6Zero;
  Real6 Minimum = kReal6Zero;
  Real6 Increment = kReal6Zero;
  std::int16_t NumberOfLines = 0;
  bool Symmetrical = false;
};

// How ProcessGrid ended.
enum class RunEnd {
  Regular,     // every file closed; the results may be registered
  OpenError,   // "File open error !" shown and acknowledged
  WriteError,  // "File write error !" shown and acknowledged
  Refused,     // settings outside the run's capacities, reported on row 23
};

// Runs the contour pass for job. The caller registers the results with
// the host when the run ends Regular. GridsI outside 1..kMaxRowNodes or
// NumberOfLines outside 0..kMaxLevels are refused before any file is opened.
// After "File open error !" or "File write error !" every file is closed with
// its complete lines. Failures of header reads, screen writes, closes and
// allocations end the program through RuntimeErrorStop.
RunEnd ProcessGrid(const ContourJob& job);

// OutputFile, the level number r in two digits ('01'..'09', '10'..'99';
// from 100 on its second and third digits) and ".DAT", whole; files are
// created under its first 79 characters.
std::string LevelFileName(const ContourJob& job, std::int16_t r);
