// What isoliner left in the host's records, decoded from a copy of the
// segment, and the two forms of the report: plain words and JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FileRecord {
  int entry = 0;          // 1..20
  std::string name;       // the length-prefixed text at +0, as stored
  bool added = false;     // entered by this run (beyond the count found at start)
  std::int16_t words[19] = {};  // the 16-bit words at +80, +82, ... +116
  std::uint8_t byte148 = 0;
  std::int16_t word149 = 0;
};

struct AxisRecord {
  bool set = false;  // bytes +24 and +25 both 1, as isoliner leaves them
  double minimum = 0;
  double maximum = 0;
  std::uint8_t byte24 = 0;
  std::uint8_t byte25 = 0;
};

struct FrameRecord {
  bool set = false;  // word +1 is 1
  std::int16_t word1 = 0;
  std::int16_t originX = 0;  // +9
  std::int16_t originY = 0;  // +11
  std::int16_t width = 0;    // +13
  std::int16_t height = 0;   // +15
};

struct Registration {
  std::int16_t count = 0;         // the file list count as stored
  std::int16_t initialCount = 0;  // the count before the run
  std::vector<FileRecord> files;  // entries 1..count; none when the count is negative
  AxisRecord xAxis;
  AxisRecord yAxis;
  FrameRecord frame;
};

// How the child ended.
struct ChildEnd {
  int exitCode = 0;  // the child's code, or 128 + signal
  int signal = 0;    // the signal that killed it, 0 if it exited
};

// Decodes the records of segment (kSegmentSize bytes). Entries above 20 do
// not exist: a larger count lists 20.
Registration ReadRegistration(const std::uint8_t* segment, std::int16_t initialCount);

// text with every byte outside printable ASCII as \xNN: how a name read
// from the segment, a file or the command line is shown on the terminal.
std::string Printable(const std::string& text);

// The report in plain words, one record a line.
std::string ReportText(const Registration& registration);

// The report as one JSON object; plot is the SVG file written, or empty.
std::string ReportJson(const Registration& registration, std::uint16_t segment, const ChildEnd& end,
                       const std::string& plot);
