/*
 * Turns the Summary of a run into printable text, either lines for a person or one JSON object
 * ending in a newline. Both forms only read the Summary and share the helpers for stored values
 * and notes, so a number or note reads alike in each. The input and plan pointers are followed
 * without a test and must be set before either is called. The two differ in the origin: the text
 * gives the first node, the JSON the frame's x0 and y0, one step before it. Problems and the exit
 * code appear only in the JSON.
 */
#include "isocontour/report.h"

#include <cstdio>

#include "numtext/numtext.h"

namespace {

constexpr std::size_t kLevelsNamed = 20;  // without level files, the values listed before "..."

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 32) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// An empty list gives [], so the key keeps its array type for whoever parses it.
std::string List(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + Quoted(items[i]);
  return out + "]";
}

// A stored value as the shortest decimal that reads back to it: 0.2, not
// the double 0.20000000000004547 that holds it.
std::string Value(double stored) { return ShortestStoredText(stored); }

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", s);
  return text;
}

std::string Stored(Real6 r) { return Value(Real6ToDouble(r)); }

// Works on a copy, so the grid's own notes stay as they are; those from reading come first, then
// those of the run.
std::vector<std::string> AllNotes(const Summary& s) {
  std::vector<std::string> notes = s.input->grid.notes;
  notes.insert(notes.end(), s.notes.begin(), s.notes.end());
  return notes;
}

// Zero takes the plural: "0 segments", "1 segment".
std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// x0 + dx as the run places the first node (stored).
double FirstNode(Real6 origin, Real6 step) { return Real6ToDouble(ToReal6(FromReal6(origin) + FromReal6(step))); }

}  // namespace

std::string SummaryText(const Summary& s) {
  const Grid& grid = s.input->grid;
  const GridFrame& f = grid.frame;
  std::string out = "Grid: " + grid.form + ", " + std::to_string(f.columns) + " x " + std::to_string(f.rows) +
                    " nodes from (" + Value(FirstNode(f.x0, f.dx)) + ", " + Value(FirstNode(f.y0, f.dy)) +
                    ") every " + Stored(f.dx) + " x " + Stored(f.dy) +
                    (s.input->ranged ? ", z from " + Value(s.input->minimum) + " to " + Value(s.input->maximum)
                                     : std::string(", no node with data")) +
                    (grid.crs.name.empty() ? "" : ", " + grid.crs.name) + "\n";
  // A grid with data at every node gets no such line; the JSON writes the count even when it is 0.
  if (grid.nodata > 0) {
    out += "NODATA: " + Plural(grid.nodata, "node", "nodes") + " without data (a cell with such a corner gives " +
           "no line)\n";
  }
  for (const std::string& note : AllNotes(s)) out += "Note: " + note + "\n";
  out += "Levels: " + s.plan->how + "\n";
  for (const LevelFileWritten& level : s.levelFiles) {
    out += "  " + FormatReal(level.level, 16) + "  " + level.file + "  " +
           Plural(level.segments, "segment", "segments") + "\n";
  }
  // The values are listed only when no level files have named them above. With 25 levels the first
  // 20 are followed by " ..."; with exactly 20 the line just ends.
  if (s.levelFiles.empty() && !s.plan->levels.empty()) {
    out += " ";
    for (std::size_t i = 0; i < s.plan->levels.size() && i < kLevelsNamed; ++i) {
      out += " " + Value(s.plan->levels[i]);
    }
    out += s.plan->levels.size() > kLevelsNamed ? " ...\n" : "\n";
  }
  // Left out when both counts are 0. With polygons alone the line still opens with "0 whole
  // lines".
  if (s.lines > 0 || s.polygons > 0) {
    out += "Lines: " + Plural(s.lines, "whole line", "whole lines") +
           (s.polygons > 0 ? ", " + Plural(s.polygons, "band polygon", "band polygons") : "") + "\n";
  }
  for (const std::string& other : s.written) out += "Written: " + other + "\n";
  for (const std::string& warning : s.warnings) out += "Warning: " + warning + "\n";
  out += "Time: " + Seconds(s.seconds) + " s\n";
  return out;
}

// Every key is written whatever the run did, so a reader of the JSON need not test for missing
// ones. Without a data range zMin and zMax are null rather than a number that could be taken for
// data.
std::string SummaryJson(const Summary& s) {
  const Grid& grid = s.input->grid;
  const GridFrame& f = grid.frame;
  std::string out = "{\"grid\":{\"form\":" + Quoted(grid.form) + ",\"columns\":" + std::to_string(f.columns) +
                    ",\"rows\":" + std::to_string(f.rows) + ",\"x0\":" + Stored(f.x0) + ",\"y0\":" + Stored(f.y0) +
                    ",\"dx\":" + Stored(f.dx) + ",\"dy\":" + Stored(f.dy) +
                    ",\"zMin\":" + (s.input->ranged ? Value(s.input->minimum) : "null") +
                    ",\"zMax\":" + (s.input->ranged ? Value(s.input->maximum) : "null") +
                    ",\"nodata\":" + std::to_string(grid.nodata) + ",\"crs\":" + Quoted(grid.crs.name) +
                    ",\"notes\":" + List(AllNotes(s)) + "},\"levels\":[";
  // All levels are listed here, without the text form's limit of 20.
  for (std::size_t i = 0; i < s.plan->levels.size(); ++i) {
    out += std::string(i ? "," : "") + Value(s.plan->levels[i]);
  }
  out += "],\"how\":" + Quoted(s.plan->how) + ",\"levelFiles\":[";
  for (std::size_t i = 0; i < s.levelFiles.size(); ++i) {
    const LevelFileWritten& level = s.levelFiles[i];
    // The std::string is needed: two plain character pointers cannot be added, and the separator
    // is followed directly by a literal.
    out += std::string(i ? "," : "") + "{\"level\":" + Value(level.level) + ",\"file\":" + Quoted(level.file) +
           ",\"segments\":" + std::to_string(level.segments) + "}";
  }
  out += "],\"lines\":" + std::to_string(s.lines) + ",\"polygons\":" + std::to_string(s.polygons) +
         ",\"written\":" + List(s.written) + ",\"warnings\":" + List(s.warnings) + ",\"problems\":" +
         List(s.problems) + ",\"seconds\":" + Seconds(s.seconds) + ",\"exitCode\":" + std::to_string(s.exitCode) +
         "}\n";
  return out;
}
