// The settings record: every value of the form, program-wide for one run,
// and its file "$ISOL$.CFG" in the current directory.
#pragma once

#include <cstdint>
#include <string>

#include "real6/real6.h"

struct Settings {
  std::string InputFile = "Input.dat";  // at most 80 characters
  std::string OutputFile = "Output";    // at most 80 characters
  std::int16_t DataColumn = 1;
  std::int16_t SkipLines = 0;
  std::int16_t GridsI = 100;
  std::int16_t GridsJ = 100;
  Real6 X0 = kReal6Zero;
  Real6 Y0 = kReal6Zero;
  Real6 Dx = kReal6One;
  Real6 Dy = kReal6One;
  Real6 Minimum = kReal6Zero;
  Real6 Increment = kReal6One;
  std::int16_t NumberOfLines = 10;
  bool Symmetrical = false;
  bool Coordinate = true;
  std::int16_t OriginX = 200;
  std::int16_t OriginY = 200;
  std::int16_t GridSizeX = 20;
  std::int16_t GridSizeY = 20;
  bool Execute = false;  // not kept in the file
};

inline constexpr int kTextCapacity = 80;
inline constexpr char kSettingsFileName[] = "$ISOL$.CFG";

// Fills every field but Execute from the settings file; on any failure every
// field but Execute takes its default. Collects the pending error.
void LoadSettings(Settings& settings);
// Rewrites the settings file. A failure is left pending, not collected.
void SaveSettings(const Settings& settings);
