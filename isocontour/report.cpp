/*
 * Turns the Summary of a job into readable lines or into one JSON object ended by a newline. Both
 * functions build and return a string and change nothing in the Summary. They follow its input,
 * plan and job pointers without testing them, so all three must be set before either call. The
 * small helpers above them fix how numbers, times and JSON strings look.
 */
#include "isocontour/report.h"

#include <cstdio>

#include "isocontour/text.h"
#include "numtext/numtext.h"

namespace {

std::string Number(long double x) { return ShortNumber(static_cast<double>(x)); }

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 128 up are negative and would pass the test for control
    // characters below.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 32) {
      // Six characters and the ending null need 7 bytes.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A stored value as its digits show it (a Real6 holds about 12).
std::string Value(double v) {
  // Ten significant digits hide the noise of the conversion: 2.50000000001 shows as 2.5.
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", s);
  return text;
}

}  // namespace

// Leaves out the job's problems and the exit code, which only SummaryJson reports.
std::string SummaryText(const Summary& s) {
  const Grid& grid = s.input->grid;
  std::string out = "Grid: " + grid.form + ", " + std::to_string(grid.columns) + " x " + std::to_string(grid.rows) +
        " nodes from (" + Number(grid.x0) + ", " + Number(grid.y0) + ") every " + Number(grid.dx) + " x " +
        Number(grid.dy) + (s.input->ranged ? ", z from " + Value(s.input->minimum) + " to " + Value(s.input->maximum)
                         : std::string(", z range not read (the levels were given)")) +
        (grid.crs.empty() ? "" : ", " + grid.crs) + "\n";
  if (grid.nodata > 0) {
    out += "NODATA: " + std::to_string(grid.nodata) + (grid.nodata == 1 ? " node" : " nodes") + " filled with " +
           ShortNumber(s.fill) + "\n";
  }
  for (const std::string& note : grid.notes) out += "Note: " + note + "\n";
  out += "Levels: " + s.plan->how + "\n";
  // A level whose file was not written keeps its line, marked at the end.
  for (const LevelResult& level : s.job->levels) {
    out += "  " + FormatReal(level.level, 16) + "  " + level.file + "  " + std::to_string(level.segments) +
           (level.segments == 1 ? " segment" : " segments") + (level.written ? "" : "  (not written)") + "\n";
  }
  for (const std::string& note : s.notes) out += "Note: " + note + "\n";
  // Inside this loop grid is a file name and hides the Grid above.
  for (const std::string& grid : s.gridFiles) out += "Grid file: " + grid + "\n";
  for (const std::string& other : s.others) out += "Written: " + other + "\n";
  for (const std::string& warning : s.warnings) out += "Warning: " + warning + "\n";
  out += "Time: " + Seconds(s.seconds) + " s\n";
  return out;
}

// Text goes through Quoted and numbers are put in bare; a z range that was not read becomes null,
// so the keys stay the same.
std::string SummaryJson(const Summary& s) {
  const Grid& grid = s.input->grid;
  std::string out = "{\"grid\":{\"form\":" + Quoted(grid.form) + ",\"columns\":" + std::to_string(grid.columns) +
                    ",\"rows\":" + std::to_string(grid.rows) + ",\"x0\":" + Number(grid.x0) +
                    ",\"y0\":" + Number(grid.y0) + ",\"dx\":" + Number(grid.dx) + ",\"dy\":" + Number(grid.dy) +
                    ",\"zMin\":" + (s.input->ranged ? ShortNumber(s.input->minimum) : "null") +
                    ",\"zMax\":" + (s.input->ranged ? ShortNumber(s.input->maximum) : "null") +
                    ",\"nodata\":" + std::to_string(grid.nodata) + ",\"crs\":" + Quoted(grid.crs) + ",\"notes\":[";
  // Joined in a copy, the grid's notes first; SummaryText prints the two lists apart, around the
  // levels.
  std::vector<std::string> notes = grid.notes;
  notes.insert(notes.end(), s.notes.begin(), s.notes.end());
  // The comma goes before each item but the first, so an empty list gives [].
  for (std::size_t i = 0; i < notes.size(); ++i) out += (i ? "," : "") + Quoted(notes[i]);
  out += "]},\"gridFiles\":[";
  for (std::size_t i = 0; i < s.gridFiles.size(); ++i) out += (i ? "," : "") + Quoted(s.gridFiles[i]);
  out += "],\"runs\":" + std::to_string(s.plan->runs.size()) +
         ",\"levels\":[";
  for (std::size_t i = 0; i < s.job->levels.size(); ++i) {
    const LevelResult& level = s.job->levels[i];
    // The std::string is needed because + cannot join two character pointers.
    out += std::string(i ? "," : "") + "{\"level\":" + Number(level.level) + ",\"file\":" + Quoted(level.file) +
           ",\"segments\":" + std::to_string(level.segments) + ",\"written\":" + (level.written ? "true" : "false") +
           "}";
  }
  out += "],\"written\":[";
  for (std::size_t i = 0; i < s.others.size(); ++i) out += (i ? "," : "") + Quoted(s.others[i]);
  out += "],\"warnings\":[";
  for (std::size_t i = 0; i < s.warnings.size(); ++i) out += (i ? "," : "") + Quoted(s.warnings[i]);
  out += "],\"problems\":[";
  for (std::size_t i = 0; i < s.job->problems.size(); ++i) out += (i ? "," : "") + Quoted(s.job->problems[i]);
  out += "],\"seconds\":" + Seconds(s.seconds) + ",\"exitCode\":" + std::to_string(s.exitCode) + "}\n";
  return out;
}
