// The exports made from the level files isoliner wrote (never from a
// second contour computation): GeoJSON and CSV of the joined lines, the SVG
// plot as the host draws it, and that plot as PNG.
#pragma once

#include <string>
#include <vector>

#include "isohost/plot.h"
#include "isohost/registration.h"

// One contour line: the texts of its points as the level file has them.
struct ContourLine {
  std::vector<std::pair<std::string, std::string>> points;
};

struct LevelLines {
  std::string level;  // the level file's first line, blanks removed
  std::vector<ContourLine> lines;
};

// Reads a level file and joins its segments into lines, end to end where
// the texts of their ends are the same; false with error set.
bool ReadLevelLines(const std::string& name, LevelLines& level, std::string& error);

// An RFC 7946 FeatureCollection, one LineString feature per line with the
// property "level"; crs, when known, is named in a "crs" member.
bool WriteGeoJson(const std::string& name, const std::vector<LevelLines>& levels, const std::string& crs,
                  std::string& error);
// level,line,x,y: one row per point, lines numbered from 1 across levels.
bool WriteCsv(const std::string& name, const std::vector<LevelLines>& levels, std::string& error);

// registration with its file list replaced by files, as the plot takes it.
Registration PlotRegistration(const Registration& registration, const std::vector<std::string>& files);

// The host's plot of the level files (named from the current folder) with
// the axes and frame of registration; problems receives what the plot said.
bool WriteSvg(const std::string& name, const Registration& registration, const std::vector<std::string>& files,
              const PlotOptions& plot, std::vector<std::string>& problems);
// The same plot as PNG, rendered by librsvg.
bool WritePng(const std::string& name, const Registration& registration, const std::vector<std::string>& files,
              const PlotOptions& plot, std::vector<std::string>& problems);
