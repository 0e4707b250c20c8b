// The text grids: x y z lines in any order, and ESRI ASCII grids.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "isocontour/grid.h"
#include "isocontour/text.h"
#include "numtext/numtext.h"

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

// The fields of one line, split at runs of separators.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
  // The fields are views into line, so they last only as long as its text. An empty field vanishes
  // with its separators: "1,,2" gives two fields, not three.
  fields.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsSeparator(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
}

// A coordinate: only its double is kept, so the double's own parser does,
// and the forms it does not know ('$' exponents) go the general way.
bool ParseCoordinate(std::string_view field, double& value) {
  const char* end = field.data() + field.size();
  // from_chars takes a minus sign but no plus sign, so a leading plus is stepped over.
  const char* start = field.data() + (!field.empty() && field[0] == '+' ? 1 : 0);
  const auto result = std::from_chars(start, end, value);
  // The whole field must be used up, so "12abc" is not taken as 12. from_chars also reads "inf"
  // and "nan", which the finite test keeps out of the axes.
  if (result.ec == std::errc() && result.ptr == end && std::isfinite(value)) return true;
  const RealParse parsed = ParseReal(field);
  value = static_cast<double>(parsed.value);
  return parsed.errorPos == 0;
}

// Keeps the long double, so that a node value is rounded once, by ToReal6, and not first to a
// double. An errorPos of 0 means the field was good; value is overwritten either way.
bool ParseNumber(std::string_view field, long double& value) {
  const RealParse parsed = ParseReal(field);
  value = parsed.value;
  return parsed.errorPos == 0;
}

// "name:line: what", the form of every complaint about one line.
std::string LineError(const std::string& name, std::uint32_t line, const std::string& what) {
  return name + ":" + std::to_string(line) + ": " + what;
}

std::string NotANumber(const std::string& name, std::uint32_t line, std::string_view field) {
  std::string what = "'";
  what += field;
  what += "' is not a number";
  return LineError(name, line, what);
}

// Takes off one pair of equal quotes. Fields are split before this, so a quoted name with a blank
// inside arrives as two fields, each keeping its single quote.
std::string Unquoted(std::string_view field) {
  if (field.size() >= 2 && (field.front() == '"' || field.front() == '\'') && field.back() == field.front()) {
    field = field.substr(1, field.size() - 2);
  }
  return std::string(field);
}

// Equality without regard to case, byte by byte. The casts matter because tolower is undefined for
// a negative char.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
           return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
         });
}

// The value column, counted from 0, from a number or a header name; -1 and
// error set when neither fits.
int ValueColumn(const std::string& name, const std::string& wanted, const std::vector<std::string>& header,
                std::string& error) {
  int number = 0;
  const auto [end, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), number);
  // A number wins over a name, so "3" is the third column even if some header is called 3. It is
  // not held against the width of the file here; ReadXyzText checks that on each node line. "0" or
  // "3a" is looked up as a name.
  if (ec == std::errc() && end == wanted.data() + wanted.size() && number >= 1) return number - 1;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (SameName(header[i], wanted)) return static_cast<int>(i);
  }
  std::string names;
  for (const std::string& h : header) names += (names.empty() ? "" : ", ") + h;
  error = name + ": no column named '" + wanted + "'" +
          (header.empty() ? " (the file has no header line)" : " (the header has: " + names + ")");
  return -1;
}

// The distinct values, in order. A grid repeats few values many times, so
// they are gathered before sorting.
std::vector<double> DistinctValues(const std::vector<double>& values) {
  std::unordered_set<double> seen;
  std::vector<double> distinct;
  // NaN equals nothing, so the first value is never mistaken for a repeat.
  double last = std::numeric_limits<double>::quiet_NaN();
  for (double v : values) {
    // In a file written row by row, y repeats along a whole row; this skips the hash lookup for
    // such runs.
    if (v == last) continue;
    last = v;
    if (seen.insert(v).second) distinct.push_back(v);
  }
  std::sort(distinct.begin(), distinct.end());
  return distinct;
}

// One axis of a grid inferred from the coordinates of its nodes.
struct Axis {
  // Node i stands at first + i * step, for i from 0 to count - 1. After InferAxis succeeds, count
  // is at least 2 and step is positive.
  long double first = 0;
  long double step = 1;
  int count = 0;
};

// The distinct values of coordinates (near-equal ones joined), their
// spacing, and each node's index along the axis; the first node, in file
// order, whose value is off the spacing is named in error.
bool InferAxis(const std::string& name, const char* label, const std::vector<double>& values,
               const std::vector<std::uint32_t>& lines, Axis& axis, std::vector<std::int32_t>& index,
               std::string& error) {
  // values must not be empty, as front and back are taken next; ReadXyzText makes sure of that.
  std::vector<double> sorted = DistinctValues(values);
  const double range = sorted.back() - sorted.front();
  const double join = range * 1e-9;
  std::size_t distinct = 1;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    // Packs the kept values at the front of sorted. Each value is compared with the last one kept,
    // not with its neighbour, so a chain of tiny differences cannot merge into one value. From
    // here on only the first distinct entries count.
    if (sorted[i] - sorted[distinct - 1] > join) sorted[distinct++] = sorted[i];
  }
  if (distinct < 2) {
    error = name + ": every node has " + label + " = " + ShortNumber(sorted.front()) +
            "; a grid needs at least 2 distinct values of x and of y";
    return false;
  }
  // The spacing is the most frequent gap between neighbouring values, so
  // that one value out of place is the one named, not its neighbours.
  std::vector<double> gaps;
  for (std::size_t i = 1; i < distinct; ++i) gaps.push_back(sorted[i] - sorted[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  double step = gaps.front();
  std::size_t best = 0;
  // Walks groups of gaps that agree within 1e-5 of their smallest, and takes the middle gap of the
  // largest group; on a tie the smaller gap stays. For 0, 1, 2, 3.4, 4, 5 the sorted gaps are 0.6,
  // 1, 1, 1, 1.4, so the step is 1 and 3.4 is the value refused below.
  for (std::size_t i = 0; i < gaps.size();) {
    std::size_t j = i;
    while (j < gaps.size() && gaps[j] - gaps[i] <= gaps[i] * 1e-5) ++j;
    if (j - i > best) best = j - i, step = gaps[i + (j - i) / 2];
    i = j;
  }
  axis.first = sorted.front();
  // The count comes from range and step, not from the number of distinct values, so a column left
  // out altogether still gets its place: 0, 1, 2, 4 gives 5, and PlaceNodes reports x = 3 as
  // missing.
  axis.count = static_cast<int>(std::llround(range / step)) + 1;
  // The whole range over the count is the finer step, when it fits the gap.
  const long double refined = static_cast<long double>(range) / (axis.count - 1);
  // For 0, 0.333333, 0.666667, 1 the gap is 0.333333 but the range over 3 is 0.3333333..., which
  // keeps the rounding from adding up along a long axis. If the last value is out of place the two
  // differ too much and the gap stays: 0, 1, 2, 3.4 would give 1.1333, so 1 is kept.
  axis.step = std::fabs(refined - step) <= step * 1e-5 ? refined : step;
  // Coordinates printed with a few digits still sit within this of their place.
  const double tolerance = static_cast<double>(axis.step) * 1e-5;
  const double first = static_cast<double>(axis.first);
  const double spacing = static_cast<double>(axis.step);
  index.resize(values.size());
  for (std::size_t n = 0; n < values.size(); ++n) {
    // The nearest place on the axis. A value that passes the next test has k within 0 to count -
    // 1, which PlaceNodes relies on when it uses the index as a subscript.
    const double k = std::nearbyint((values[n] - first) / spacing);
    if (std::fabs(values[n] - (first + k * spacing)) > tolerance) {
      error = name + ":" + std::to_string(lines[n]) + ": " + label + " = " + ShortNumber(values[n]) +
              " is off the spacing of the other nodes (" + ShortNumber(static_cast<double>(axis.step)) +
              " from " + ShortNumber(sorted.front()) + "): not a regular grid";
      return false;
    }
    index[n] = static_cast<std::int32_t>(k);
  }
  return true;
}

// Names a place by its computed coordinates, which can differ in the last digits from those typed
// in the file. i and j count from 0.
std::string NodeName(const Axis& x, const Axis& y, int i, int j) {
  return "x = " + ShortNumber(static_cast<double>(x.first + i * x.step)) +
         ", y = " + ShortNumber(static_cast<double>(y.first + j * y.step));
}

// Places the nodes: every grid place exactly once.
bool PlaceNodes(const std::string& name, const Axis& xAxis, const Axis& yAxis,
                const std::vector<std::int32_t>& xi, const std::vector<std::int32_t>& yj,
                const std::vector<double>& z, const std::vector<std::uint32_t>& lines, Grid& grid,
                std::string& error) {
  const std::size_t places = static_cast<std::size_t>(xAxis.count) * static_cast<std::size_t>(yAxis.count);
  // Line numbers start at 1, which leaves 0 free to mean an empty place.
  std::vector<std::uint32_t> owner(places, 0);  // the line of the node there, 0 for none
  grid.z.assign(places, 0.0);
  for (std::size_t n = 0; n < z.size(); ++n) {
    const std::size_t place = static_cast<std::size_t>(yj[n]) * static_cast<std::size_t>(xAxis.count) +
                              static_cast<std::size_t>(xi[n]);
    // A second node at a place is refused even when its value is the same.
    if (owner[place] != 0) {
      error = name + ":" + std::to_string(lines[n]) + ": the node " + NodeName(xAxis, yAxis, xi[n], yj[n]) +
              " is there already, from line " + std::to_string(owner[place]);
      return false;
    }
    owner[place] = lines[n];
    grid.z[place] = z[n];
  }
  // Cannot wrap below zero: each node has taken a place of its own by now, so there are no more
  // nodes than places.
  const std::size_t missing = places - z.size();
  if (missing == 0) return true;
  // The first gap, going along x and then up in y. With 3 columns, place 4 is column 4 % 3 = 1 of
  // row 4 / 3 = 1.
  const std::size_t first = static_cast<std::size_t>(std::find(owner.begin(), owner.end(), 0u) - owner.begin());
  error = name + ": the node " +
          NodeName(xAxis, yAxis, static_cast<int>(first % static_cast<std::size_t>(xAxis.count)),
                   static_cast<int>(first / static_cast<std::size_t>(xAxis.count))) +
          " is missing (" + std::to_string(missing) + " of the " + std::to_string(xAxis.count) + " x " +
          std::to_string(yAxis.count) + " nodes " + (missing == 1 ? "has" : "have") + " no line)";
  return false;
}

}  // namespace

// Gathers the node lines into xs, ys, zs and lines, which share one subscript per node, then
// infers both axes and places the values. The first problem ends the work and is left in error;
// the grid may then be half filled, so callers must look at error first.
GridRead ReadXyzText(const std::string& name, const std::string& text, const ReadOptions& options) {
  GridRead result;
  std::string& error = result.error;
  std::vector<double> xs, ys, zs;
  std::vector<std::uint32_t> lines;
  std::vector<std::string_view> fields;
  std::vector<std::string> header;
  int valueColumn = -1;
  // The options count columns from 1, the fields from 0.
  const int xColumn = options.columns.x - 1;
  const int yColumn = options.columns.y - 1;
  std::uint32_t lineNumber = 0;
  bool first = true;
  ForEachLine(text, [&](std::string_view line) {
    ++lineNumber;
    // ForEachLine cannot be stopped, so after an error the remaining lines are passed over and the
    // first message stands.
    if (!error.empty()) return;
    SplitFields(line, fields);
    if (fields.empty()) return;
    long double value = 0;
    if (first) {
      first = false;
      // Only the first line that is not blank can be a header, and it is one when its first field
      // is no number.
      if (!ParseNumber(fields.front(), value)) {
        for (std::string_view f : fields) header.push_back(Unquoted(f));
        valueColumn = ValueColumn(name, options.columns.value, header, error);
        return;
      }
      // Without a header only a column number can be found; a name fails here, before the line is
      // read as a node.
      valueColumn = ValueColumn(name, options.columns.value, header, error);
      if (valueColumn < 0) return;
    }
    // Fields beyond the last one needed are ignored. With x in 1, y in 2 and the value in 4 this
    // is max(3, 0, 1) + 1 = 4.
    const int needed = std::max({valueColumn, xColumn, yColumn}) + 1;
    if (static_cast<int>(fields.size()) < needed) {
      error = LineError(name, lineNumber,
                        std::to_string(fields.size()) + (fields.size() == 1 ? " number" : " numbers") +
                            " where column " + std::to_string(needed) + " is needed");
      return;
    }
    double x = 0, y = 0;
    const std::size_t columns[3] = {static_cast<std::size_t>(xColumn), static_cast<std::size_t>(yColumn),
                                    static_cast<std::size_t>(valueColumn)};
    for (int k = 0; k < 3; ++k) {
      const std::string_view field = fields[columns[k]];
      const bool good = k == 0 ? ParseCoordinate(field, x) : k == 1 ? ParseCoordinate(field, y) : ParseNumber(field, value);
      if (!good) {
        error = NotANumber(name, lineNumber, field);
        return;
      }
    }
    xs.push_back(x);
    ys.push_back(y);
    // Values pass through the 40-bit real and back, while coordinates stay plain doubles.
    zs.push_back(Real6ToDouble(ToReal6(value)));
    lines.push_back(lineNumber);
  });
  if (!error.empty()) return result;
  // Must come before InferAxis, which cannot take an empty list; a file with just a header ends
  // here.
  if (zs.empty()) {
    error = name + ": no node lines";
    return result;
  }
  Axis xAxis, yAxis;
  std::vector<std::int32_t> xi, yj;
  if (!InferAxis(name, "x", xs, lines, xAxis, xi, error) || !InferAxis(name, "y", ys, lines, yAxis, yj, error)) {
    return result;
  }
  Grid& grid = result.grid;
  if (!PlaceNodes(name, xAxis, yAxis, xi, yj, zs, lines, grid, error)) return result;
  grid.columns = xAxis.count;
  grid.rows = yAxis.count;
  grid.x0 = xAxis.first;
  grid.y0 = yAxis.first;
  grid.dx = xAxis.step;
  grid.dy = yAxis.step;
  grid.form = "x y z text";
  return result;
}

// Reads the header keys, in any order, and then the values as one stream. Line breaks among the
// values mean nothing, so only their total is held against ncols x nrows, and the rows are turned
// over at the end.
GridRead ReadEsriAscii(const std::string& name, const std::string& text, const ReadOptions& options) {
  GridRead result;
  Grid& grid = result.grid;
  std::string& error = result.error;
  std::vector<std::string_view> fields;
  long double columns = 0, rows = 0, cell = 0, x = 0, y = 0, dx = 0, dy = 0;
  bool xCentre = false, yCentre = false, haveNodata = false;
  long double nodata = 0;
  std::vector<double> values;
  std::vector<bool> missing;
  std::uint32_t lineNumber = 0;
  ForEachLine(text, [&](std::string_view line) {
    ++lineNumber;
    if (!error.empty()) return;
    SplitFields(line, fields);
    if (fields.empty()) return;
    long double value = 0;
    // A header line is a word and one more field, before any value. A row of a two-column grid
    // starts with a number and so is data, and a word after the first value is reported as not a
    // number.
    if (values.empty() && fields.size() == 2 && !ParseNumber(fields[0], value)) {
      const std::string_view key = fields[0];
      if (!ParseNumber(fields[1], value)) {
        error = NotANumber(name, lineNumber, fields[1]);
        return;
      }
      if (SameName(key, "ncols")) columns = value;
      else if (SameName(key, "nrows")) rows = value;
      else if (SameName(key, "xllcorner")) x = value;
      else if (SameName(key, "yllcorner")) y = value;
      else if (SameName(key, "xllcenter")) x = value, xCentre = true;
      else if (SameName(key, "yllcenter")) y = value, yCentre = true;
      else if (SameName(key, "cellsize")) cell = value;
      else if (SameName(key, "dx")) dx = value;
      else if (SameName(key, "dy")) dy = value;
      else if (SameName(key, "nodata_value")) nodata = value, haveNodata = true;
      else error = LineError(name, lineNumber, "unknown header key '" + std::string(key) + "'");
      return;
    }
    for (std::string_view f : fields) {
      if (!ParseNumber(f, value)) {
        error = NotANumber(name, lineNumber, f);
        return;
      }
      const double stored = Real6ToDouble(ToReal6(value));
      // Compares the numbers as parsed, before rounding to 40 bits, so -9999 and -9999.0 both
      // match. The marker is known by now, because header lines are accepted only ahead of the
      // values.
      missing.push_back(haveNodata && value == nodata);
      values.push_back(stored);
    }
  });
  if (!error.empty()) return result;
  // dx and dy take precedence over cellsize, which fills in for whichever is absent.
  if (dx == 0) dx = cell;
  if (dy == 0) dy = cell;
  // Absent keys are still 0 and are caught here. These tests must precede the casts to int, which
  // would cut 2.5 columns down to 2.
  if (columns < 2 || rows < 2 || columns != std::floor(columns) || rows != std::floor(rows) || !(dx > 0) ||
      !(dy > 0)) {
    error = name + ": the header needs ncols and nrows of at least 2 and a positive cellsize";
    return result;
  }
  grid.columns = static_cast<int>(columns);
  grid.rows = static_cast<int>(rows);
  const std::size_t expected = static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows);
  // Equal sizes are what keep the subscripts from and to in range in the loop below.
  if (values.size() != expected) {
    error = name + ": " + std::to_string(values.size()) + " values where ncols x nrows = " +
            std::to_string(expected);
    return result;
  }
  grid.dx = dx;
  grid.dy = dy;
  // The grid's origin is a node, the centre of a cell, so a corner moves by half a cell: 100 with
  // dx 10 becomes 105. Each axis has its own flag, as a file may mix the two forms.
  grid.x0 = xCentre ? x : x + dx / 2;
  grid.y0 = yCentre ? y : y + dy / 2;
  grid.z.resize(expected);
  // The file's rows run from the north; the grid's from the south.
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.columns; ++c) {
      const std::size_t from = static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.columns) +
                               static_cast<std::size_t>(c);
      // With 3 rows, file row 0 goes to grid row 2 and row 1 stays in place.
      const std::size_t to = static_cast<std::size_t>(grid.rows - 1 - r) * static_cast<std::size_t>(grid.columns) +
                             static_cast<std::size_t>(c);
      grid.z[to] = values[from];
      if (missing[from]) {
        ++grid.nodata;
        // The fill is rounded like any other value. Without one the node becomes 0, which looks
        // like real data; only the count in grid.nodata tells of it.
        grid.z[to] = options.fill ? Real6ToDouble(Real6FromDouble(*options.fill)) : 0.0;
      }
    }
  }
  grid.form = "ESRI ASCII grid";
  return result;
}

// Reduces the nodes of each row in place. columns must be at least 2, as columns - 1 divides, and
// no more than the present count: then ratio is at least 1 and every new node has an old one to
// average.
void ResampleColumns(Grid& grid, int columns) {
  const int from = grid.columns;
  std::vector<double> z(static_cast<std::size_t>(columns) * static_cast<std::size_t>(grid.rows));
  // New node c stands at old position p = c * (from - 1) / (columns - 1) and
  // averages the old nodes within half a new spacing of it.
  const long double ratio = static_cast<long double>(from - 1) / (columns - 1);
  for (int c = 0; c < columns; ++c) {
    const long double p = c * ratio;
    // At the ends the window is cut off at the grid's edge. From 7 to 3 columns ratio is 3, and
    // the new nodes average old 0-1, 2-4 and 5-6. An old node exactly halfway, as when 5 become 3,
    // counts for both neighbours.
    const int lo = std::max(0, static_cast<int>(std::ceil(p - ratio / 2)));
    const int hi = std::min(from - 1, static_cast<int>(std::floor(p + ratio / 2)));
    for (int r = 0; r < grid.rows; ++r) {
      const double* row = grid.z.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(from);
      long double sum = 0;
      for (int k = lo; k <= hi; ++k) sum += row[k];
      z[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)] =
          Real6ToDouble(ToReal6(sum / (hi - lo + 1)));
    }
  }
  grid.notes.push_back("resampled from " + std::to_string(from) + " to " + std::to_string(columns) +
                       " columns by averaging (isoliner takes at most 202 nodes a row)");
  grid.z = std::move(z);
  // The first and last nodes keep their places, so x0 stands and only the step grows: 7 nodes 1
  // apart become 3 nodes 3 apart.
  grid.dx = grid.dx * (from - 1) / (columns - 1);
  grid.columns = columns;
}

// An empty grid gives 0 and 0, since its iterators must not be read. Nodes without data take part
// with the fill or 0 they were given.
void ValueRange(const Grid& grid, double& minimum, double& maximum) {
  const auto [lo, hi] = std::minmax_element(grid.z.begin(), grid.z.end());
  minimum = grid.z.empty() ? 0 : *lo;
  maximum = grid.z.empty() ? 0 : *hi;
}
