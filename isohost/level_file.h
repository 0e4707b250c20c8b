// Reading the level files the host plots: the level value on the first
// line, then one segment a line as four numbers x1 y1 x2 y2.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct Segment {
  double x1, y1, x2, y2;
};

struct LevelFileInfo {
  bool readable = false;
  std::string error;       // why the file could not be read
  std::string levelText;   // the first line without its surrounding blanks
  std::size_t segments = 0;
  std::size_t badLines = 0;  // lines that are not four finite numbers
};

// Reads the file called name, handing every segment line to each in file
// order. Lines end with CR LF or LF alone; byte 26 ends the file as the
// physical end does.
LevelFileInfo ReadLevelFile(const std::string& name, const std::function<void(const Segment&)>& each);

// Parses one segment line; false unless it holds exactly four finite numbers.
bool ParseSegmentLine(const char* begin, const char* end, Segment& segment);
