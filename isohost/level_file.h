// Reading the level files the host plots: the level value on the first
// line, then one segment a line as four numbers x1 y1 x2 y2.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct Segment {
  double x1, y1, x2, y2;
};

// The longest line of a level file before its line end: a segment line is
// four fields of width 16, each followed by a blank (the level line is 16).
// A longer line is not a level file's: the file is damaged.
inline constexpr std::size_t kLongestLevelLine = 4 * (16 + 1);

struct LevelFileInfo {
  bool readable = false;
  bool damaged = false;    // a line longer than kLongestLevelLine: read up to it
  std::string error;       // why the file could not be read, or where it is damaged
  std::string levelText;   // the first line without its surrounding blanks
  std::size_t segments = 0;
  std::size_t badLines = 0;  // lines that are not four finite numbers
};

// Reads the file called name, handing its segment lines to each in file
// order, count at a time. Lines end with CR LF or LF alone; byte 26 ends the
// file as the physical end does. Anything but a regular file (a FIFO, a
// device, or a link to one) is refused without opening it, so nothing
// blocks; a link to a regular file is read as that file.
LevelFileInfo ReadLevelFile(const std::string& name,
                            const std::function<void(const Segment* segments, std::size_t count)>& each);
// The same, one segment at a time.
LevelFileInfo ReadLevelFile(const std::string& name, const std::function<void(const Segment&)>& each);

// Reads only the first line of the file, as ReadLevelFile does.
LevelFileInfo ReadLevelLine(const std::string& name);

// Parses one segment line; false unless it holds exactly four finite numbers.
bool ParseSegmentLine(const char* begin, const char* end, Segment& segment);
