// x y z text: lines in any order, read in pieces on the cores, the grid's
// frame inferred as the coordinates are written.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include "isocontour/readers.h"
#include "isocontour/text.h"
#include "isocontour/text_lines.h"
#include "numtext/numtext.h"
#include "syscalls/retry.h"

namespace {




// The distinct values of an axis in one piece, in the order first met, by
// their bits (open addressing): a node keeps its value's index here, 4 bytes
// in place of the 8 of the value.
class DistinctSet {
 public:
  // The index of v, added when new.
  std::uint32_t Insert(double v) {
    v += 0.0;  // -0 as +0
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    if ((values_.size() + 1) * 2 > slots_.size()) Grow();
    std::size_t i = Hash(bits) & (slots_.size() - 1);
    while (slots_[i] != 0) {
      if (std::bit_cast<std::uint64_t>(values_[slots_[i] - 1]) == bits) return slots_[i] - 1;
      i = (i + 1) & (slots_.size() - 1);
    }
    values_.push_back(v);
    slots_[i] = static_cast<std::uint32_t>(values_.size());
    return slots_[i] - 1;
  }
  const std::vector<double>& Values() const { return values_; }

 private:
  static std::size_t Hash(std::uint64_t bits) { return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20); }
  void Grow() {
    slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
    for (std::size_t k = 0; k < values_.size(); ++k) {
      std::size_t i = Hash(std::bit_cast<std::uint64_t>(values_[k])) & (slots_.size() - 1);
      while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = static_cast<std::uint32_t>(k + 1);
    }
  }
  std::vector<double> values_;
  std::vector<std::uint32_t> slots_;  // index + 1, 0: free
};

// What one piece's parse found about an axis.
struct AxisStats {
  DistinctSet distinct;
  int finestPower = std::numeric_limits<int>::max();  // of the last digits written
  std::uint32_t Take(double v, int power) {
    finestPower = std::min(finestPower, power);
    return distinct.Insert(v);
  }
};

// A node as parsed: the indices of its x and y among its piece's distinct
// values (y in the high half), later its place in the grid.
inline std::uint64_t NodeCell(std::uint32_t xIndex, std::uint32_t yIndex) {
  return (std::uint64_t{yIndex} << 32) | xIndex;
}
inline std::uint32_t CellX(std::uint64_t cell) { return static_cast<std::uint32_t>(cell); }
inline std::uint32_t CellY(std::uint64_t cell) { return static_cast<std::uint32_t>(cell >> 32); }

struct Piece {
  std::uint64_t start = 0, end = 0;
  std::uint64_t lines = 0;   // lines in the piece
  std::uint64_t nodes = 0;   // node lines (not blank)
  std::uint64_t firstLine = 0;  // the file's line number of the piece's first line
  std::uint64_t firstNode = 0;
  // The piece's first failure: its line within the piece (from 1), and what.
  std::uint64_t errorLine = 0;
  std::string error;
  AxisStats x, y;
};

// Counts the lines and node lines of a piece, and finds a line too long.
void CountPiece(int fd, Piece& piece) {
  LineReader reader(fd, piece.start, piece.end);
  std::string_view line;
  for (;;) {
    const LineReader::Step step = reader.Next(line);
    if (step == LineReader::Step::kEnd) return;
    if (step != LineReader::Step::kLine) {
      piece.errorLine = piece.lines + 1;
      piece.error = step == LineReader::Step::kTooLong
                        ? "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes (1 MiB)"
                        : std::string("cannot be read: ") + std::strerror(errno);
      return;
    }
    ++piece.lines;
    if (!IsBlank(line)) ++piece.nodes;
  }
}

struct Columns {
  int at[3];  // x, y, value (0-based)
  int last;
};


// Parses a piece's node lines into cells and z from its first node on.
void ParsePiece(int fd, const Columns& columns, Piece& piece, std::uint64_t* cells, double* zs) {
  LineReader reader(fd, piece.start, piece.end);
  std::string_view line;
  std::uint64_t lineIndex = 0;
  std::size_t node = 0;
  double lastX = std::nan(""), lastY = std::nan("");
  std::uint32_t xIndex = 0, yIndex = 0;
  while (reader.Next(line) == LineReader::Step::kLine) {
    ++lineIndex;
    if (IsBlank(line)) continue;
    std::string_view fields[3];
    const std::size_t count = FieldsAt(line, columns.at, fields, columns.last);
    if (static_cast<int>(count) <= columns.last) {
      piece.errorLine = lineIndex;
      piece.error = std::to_string(count) + (count == 1 ? " number" : " numbers") + " where column " +
                    std::to_string(columns.last + 1) + " is needed";
      return;
    }
    double x, y, z;
    int xPower, yPower;
    const char* failed = nullptr;
    std::string_view bad;
    if (!ParseCoordinate(fields[0], x, xPower)) {
      failed = "x", bad = fields[0];
    } else if (!ParseCoordinate(fields[1], y, yPower)) {
      failed = "y", bad = fields[1];
    }
    if (failed) {
      double probe;
      const ValueText kind = ParseStoredValue(bad, probe);
      piece.errorLine = lineIndex;
      piece.error = kind == ValueText::kNotANumber ? Quoted(bad) + " is not a number"
                                                   : std::string(failed) + " = " + Quoted(bad) + " is no coordinate";
      return;
    }
    if (!InStoredRange(x) || !InStoredRange(y)) {
      piece.errorLine = lineIndex;
      piece.error = std::string(InStoredRange(x) ? "y" : "x") + " = " +
                    Quoted(InStoredRange(x) ? fields[1] : fields[0]) + " is outside the range of a stored real (" +
                    kStoredRange + ")";
      return;
    }
    const ValueText kind = ParseStoredValue(fields[2], z);
    if (kind == ValueText::kNotANumber || kind == ValueText::kOutOfRange) {
      piece.errorLine = lineIndex;
      piece.error = ValueError("z = ", fields[2], kind);
      return;
    }
    // Rows repeat y, columns cycle through x: the same value is looked up once.
    if (x != lastX) xIndex = piece.x.Take(x, xPower), lastX = x;
    if (y != lastY) yIndex = piece.y.Take(y, yPower), lastY = y;
    cells[node] = NodeCell(xIndex, yIndex);
    zs[node] = z;
    ++node;
  }
}

// One axis of the grid: node k (from 0) at first + k · step.
struct Axis {
  Decimal first, step;
  long double firstValue = 0, stepValue = 1;
  std::int64_t count = 0;
};

// The shortest decimal within [lo, hi].
bool ShortestWithin(long double lo, long double hi, Decimal& out) {
  if (lo <= 0 && hi >= 0) {
    out = Decimal{};
    return true;
  }
  const long double magnitude = std::max(std::fabs(lo), std::fabs(hi));
  for (int e = static_cast<int>(std::floor(std::log10(magnitude))) + 1; e >= -40; --e) {
    const long double unit = std::pow(10.0L, e);
    const long double m = std::ceil(lo / unit);
    if (m * unit <= hi && std::fabs(m) < 1e30L) {
      out.mantissa = static_cast<Int128>(m);
      out.exponent = e;
      out.exact = true;
      return true;
    }
  }
  return false;
}

struct Group {
  double lo, hi;
  long double tolerance;  // how far lo and hi may lie off the axis
  std::int64_t k;
};

// The first nodes A that keep every group within its tolerance of A + k ·
// step: [lo, hi], empty when lo > hi.
void FeasibleStarts(const std::vector<Group>& groups, long double step, long double& lo, long double& hi) {
  lo = -INFINITY, hi = INFINITY;
  for (const Group& g : groups) {
    const long double a = g.lo - g.k * step, b = g.hi - g.k * step;
    lo = std::max(lo, std::max(a, b) - g.tolerance);
    hi = std::min(hi, std::min(a, b) + g.tolerance);
  }
}

// How far a coordinate may lie off a regular spacing: half a unit of the
// finest digit written; on an axis of single-precision values, one unit in
// the last place of the float (half for its rounding, half for a printing
// that only reads back to it), no more: 2^-23 of the magnitude would be
// up to two units, enough to let a coarser spacing shift the first node off
// its written value; and what a stored real does not resolve at the axis's
// scale, 2^-40 of it (values summed up step by step in double stray that far).
long double ToleranceAt(double v, long double digits, bool singles, long double scale) {
  const long double floatUnit = singles && v != 0 ? std::ldexp(1.0L, std::ilogb(v) - 23) : 0.0L;
  return std::max(digits, floatUnit) + scale * 0x1p-40L;
}

bool AreSingles(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) {
    return std::fabs(v - static_cast<double>(static_cast<float>(v))) <= 1e-8 * std::fabs(v);
  });
}

// The axis the distinct values (sorted) imply, regular up to the
// tolerance: each value's index from the spacing fitted by least squares
// over a growing prefix (so that a long axis is indexed with the spacing
// refined on its start), then the shortest decimal spacing and first node
// that keep every value within its tolerance, found among the decimals
// nearest the fitted spacing. False with off set to a value that lies off
// (NaN when every value is the same).
bool FitAxis(const std::vector<double>& values, long double digits, Axis& axis, double& off) {
  const long double scale = std::max(std::fabs(values.front()), std::fabs(values.back()));
  const bool singles = AreSingles(values);
  std::vector<Group> groups;
  for (double v : values) {
    const long double tolerance = ToleranceAt(v, digits, singles, scale);
    if (!groups.empty() && v - groups.back().lo <= tolerance) {
      groups.back().hi = v;
    } else {
      groups.push_back({v, v, tolerance, 0});
    }
  }
  if (groups.size() < 2) {
    off = std::nan("");
    return false;
  }
  const auto mid = [&](std::size_t i) { return (static_cast<long double>(groups[i].lo) + groups[i].hi) / 2; };
  // The most frequent gap (within twice the tolerance; of equally frequent
  // ones the smallest) starts the fit, so that one value out of place is the
  // one named, not its neighbours.
  std::vector<long double> gaps;
  for (std::size_t i = 1; i < groups.size(); ++i) gaps.push_back(mid(i) - mid(i - 1));
  std::sort(gaps.begin(), gaps.end());
  std::size_t bestStart = 0, bestCount = 0;
  for (std::size_t i = 0, j = 0; i < gaps.size(); i = j) {
    while (j < gaps.size() && gaps[j] - gaps[i] <= 2 * ToleranceAt(static_cast<double>(scale), digits, singles, scale)) ++j;
    if (j - i > bestCount) bestStart = i, bestCount = j - i;
  }
  long double step = gaps[bestStart + bestCount / 2];
  for (Group& g : groups) g.tolerance = std::min(g.tolerance, step / 4);
  long double first = mid(0);
  std::size_t fitted = 0;
  for (std::size_t m = std::min<std::size_t>(groups.size(), 4);; m = std::min(groups.size(), m * 2)) {
    for (std::size_t i = fitted; i < m; ++i) {
      groups[i].k = static_cast<std::int64_t>(std::llround((mid(i) - first) / step));
      if (i > 0 && groups[i].k <= groups[i - 1].k) {
        off = groups[i].lo;
        return false;
      }
    }
    fitted = m;
    long double sk = 0, sv = 0;
    for (std::size_t i = 0; i < m; ++i) sk += groups[i].k, sv += mid(i);
    const long double meanK = sk / m, meanV = sv / m;
    long double skk = 0, skv = 0;
    for (std::size_t i = 0; i < m; ++i) {
      skk += (groups[i].k - meanK) * (groups[i].k - meanK);
      skv += (groups[i].k - meanK) * (mid(i) - meanV);
    }
    step = skv / skk;
    first = meanV - step * meanK;
    if (m == groups.size()) break;
  }
  axis.count = groups.back().k + 1;
  // The shortest spacing that keeps every value within its tolerance, and
  // the shortest first node with it.
  bool found = false;
  for (int places = 1; places <= 18 && !found; ++places) {
    const int e = static_cast<int>(std::floor(std::log10(step))) - places + 1;
    const long double unit = std::pow(10.0L, e);
    const long double nearest = std::nearbyint(step / unit);
    for (long double m : {nearest, nearest - 1, nearest + 1}) {
      if (m <= 0) continue;
      long double lo, hi;
      FeasibleStarts(groups, m * unit, lo, hi);
      Decimal start;
      if (lo <= hi && ShortestWithin(lo, hi, start)) {
        axis.step.mantissa = static_cast<Int128>(m);
        axis.step.exponent = e;
        axis.first = start;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    // No spacing keeps every value within its tolerance: the value named is
    // the one farthest off the fitted line, for its tolerance.
    long double worst = -1;
    for (const Group& g : groups) {
      for (double v : {g.lo, g.hi}) {
        const long double ratio = std::fabs(v - (first + g.k * step)) / g.tolerance;
        if (ratio > worst) worst = ratio, off = v;
      }
    }
    return false;
  }
  axis.firstValue = ValueOf(axis.first);
  axis.stepValue = ValueOf(axis.step);
  return true;
}

// Half a unit of the finest digit written on an axis.
long double DigitsTolerance(const std::vector<Piece>& pieces, bool isX) {
  int finest = std::numeric_limits<int>::max();
  for (const Piece& p : pieces) finest = std::min(finest, (isX ? p.x : p.y).finestPower);
  return finest == std::numeric_limits<int>::max() ? 0 : std::pow(10.0L, finest) / 2;
}

std::string Coordinate(const Axis& axis, std::int64_t k) {
  return ShortNumber(static_cast<double>(axis.firstValue + k * axis.stepValue));
}


// The file's line of node (from 0): its piece read again.
std::uint64_t LineOfNode(int fd, const std::vector<Piece>& pieces, std::uint64_t node) {
  std::size_t k = pieces.size() - 1;
  while (k > 0 && pieces[k].firstNode > node) --k;
  LineReader reader(fd, pieces[k].start, pieces[k].end);
  std::string_view line;
  std::uint64_t lineNumber = pieces[k].firstLine - 1, n = pieces[k].firstNode;
  while (reader.Next(line) == LineReader::Step::kLine) {
    ++lineNumber;
    if (IsBlank(line)) continue;
    if (n++ == node) return lineNumber;
  }
  return lineNumber;
}

// The first node (from 0) whose x (or y) is value.
std::uint64_t FirstNodeWith(const std::vector<Piece>& pieces, const std::uint64_t* cells, bool isX, double value) {
  for (const Piece& p : pieces) {
    const std::vector<double>& values = (isX ? p.x : p.y).distinct.Values();
    const auto found = std::find(values.begin(), values.end(), value);
    if (found == values.end()) continue;
    const auto index = static_cast<std::uint32_t>(found - values.begin());
    for (std::uint64_t n = p.firstNode; n < p.firstNode + p.nodes; ++n) {
      if ((isX ? CellX(cells[n]) : CellY(cells[n])) == index) return n;
    }
  }
  return 0;
}

// The value column, counted from 0, from a number or a header name; -1 and
// error set when neither fits.
int ValueColumn(const std::string& name, const std::string& wanted, const std::vector<std::string>& header,
                std::string& error) {
  char* end = nullptr;
  const long number = std::strtol(wanted.c_str(), &end, 10);
  if (!wanted.empty() && *end == 0 && number >= 1 && number <= 10000) return static_cast<int>(number - 1);
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (SameName(header[i], wanted)) return static_cast<int>(i);
  }
  std::string names;
  for (const std::string& h : header) names += (names.empty() ? "" : ", ") + h;
  error = name + ": no column named '" + wanted + "'" +
          (header.empty() ? " (the file has no header line)" : " (the header has: " + names + ")");
  return -1;
}

// Where x y z text starts: after a byte order mark and the header line, if
// any (its names), counted in lines.
struct TextStart {
  std::uint64_t offset = 0;
  std::uint64_t line = 0;  // lines before offset
  std::vector<std::string> header;
};

// The byte order mark, the header line (if the first line that is not
// blank starts with no number) and the lines before the nodes.
bool FindStart(const SourceFile& file, TextStart& start, std::string& error) {
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, 2 * kMaxLineBytes + 2)), 0);
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = RetryOnEintr([&] { return pread(file.fd, head.data() + got, head.size() - got, static_cast<off_t>(got)); });
    if (n < 0) {
      error = "cannot read " + file.name + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  std::size_t pos = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  start.offset = pos;
  std::uint64_t line = 0;
  while (pos < head.size()) {
    std::size_t end = head.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    if (end - pos > kMaxLineBytes) {
      error = LineError(file.name, line + 1, "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes (1 MiB)");
      return false;
    }
    ++line;
    const std::string_view text = std::string_view(head).substr(pos, end - pos);
    pos = end + (end + 1 < head.size() && head[end] == '\r' && head[end + 1] == '\n' ? 2 : 1);
    if (IsBlank(text)) continue;
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && IsSeparator(text[i])) ++i;
      const std::size_t s = i;
      while (i < text.size() && !IsSeparator(text[i])) ++i;
      if (i > s) fields.push_back(Unquoted(text.substr(s, i - s)));
    }
    double probe;
    if (!start.header.empty() || ParseStoredValue(fields.front(), probe) != ValueText::kNotANumber) {
      // Semicolons between the numbers and commas among them: decimal
      // commas, which read as separators would give every node a wrong
      // value without a word.
      if (text.find(';') != std::string_view::npos && text.find(',') != std::string_view::npos) {
        error = LineError(file.name, line,
                          "';' between the numbers and ',' within them: decimal commas are not read; write the "
                          "numbers with decimal points");
        return false;
      }
      return true;
    }
    start.header = std::move(fields);
    start.offset = pos;
    start.line = line;
  }
  return true;
}

// One axis from the pieces' distinct values; false with error set, naming
// the line of a node off the spacing.
bool InferAxis(const SourceFile& file, const std::vector<Piece>& pieces, bool isX, const std::uint64_t* cells,
               Axis& axis, std::string& error) {
  std::vector<double> distinct;
  for (const Piece& p : pieces) {
    const std::vector<double>& values = (isX ? p.x : p.y).distinct.Values();
    distinct.insert(distinct.end(), values.begin(), values.end());
  }
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  double off = 0;
  if (FitAxis(distinct, DigitsTolerance(pieces, isX), axis, off)) return true;
  const std::string label = isX ? "x" : "y";
  if (std::isnan(off)) {
    error = file.name + ": every node has " + label + " = " + ShortNumber(distinct.front()) +
            "; a grid needs at least 2 distinct values of x and of y";
  } else {
    error = LineError(file.name, LineOfNode(file.fd, pieces, FirstNodeWith(pieces, cells, isX, off)),
                      label + " = " + ShortNumber(off) + " is off the spacing of the other nodes: not a regular grid");
  }
  return false;
}

// The nodes as parsed, in file order: their cells, and z.
struct NodesRead {
  const SourceFile& file;
  const std::vector<Piece>& pieces;
  std::uint64_t count;
  std::unique_ptr<std::uint64_t[]> cells;
  std::vector<double> zs;
};

// Every node into its place of the grid, each place once: each node's cell
// becomes its place, and z is moved to the places in its own array (the
// cycles of the permutation followed), which then is the grid's.
bool PlaceNodes(NodesRead& read, const Axis& xAxis, const Axis& yAxis, Grid& grid, std::string& error) {
  const std::string& name = read.file.name;
  const std::uint64_t nodes = read.count;
  std::uint64_t* cells = read.cells.get();
  const std::uint64_t columnsCount = static_cast<std::uint64_t>(xAxis.count);
  const std::uint64_t rowsCount = static_cast<std::uint64_t>(yAxis.count);
  const UInt128 places = static_cast<UInt128>(columnsCount) * rowsCount;
  const auto nodeName = [&](std::uint64_t place) {
    return "x = " + Coordinate(xAxis, static_cast<std::int64_t>(place % columnsCount)) +
           ", y = " + Coordinate(yAxis, static_cast<std::int64_t>(place / columnsCount));
  };
  const std::string size = std::to_string(columnsCount) + " x " + std::to_string(rowsCount);
  if (places > nodes && places > 2 * static_cast<UInt128>(nodes)) {
    // Too sparse to be worth placing: said at once, before anything is taken.
    const UInt128 missing = places - nodes;
    const std::string count = missing > std::numeric_limits<std::uint64_t>::max()
                                  ? "more than 18446744073709551615"
                                  : std::to_string(static_cast<std::uint64_t>(missing));
    error = name + ": " + count + " nodes missing: the " + std::to_string(nodes) +
            " node lines are not a regular grid of " + size + " nodes (x from " + Coordinate(xAxis, 0) + " by " +
            DecimalText(xAxis.step) + ", y from " + Coordinate(yAxis, 0) + " by " + DecimalText(yAxis.step) + ")";
    return false;
  }
  // A piece's distinct values to their column and row, then its cells to
  // places.
  OnThreads(read.pieces.size(), [&](std::size_t k) {
    const Piece& p = read.pieces[k];
    const double x0 = static_cast<double>(xAxis.firstValue), dx = static_cast<double>(xAxis.stepValue);
    const double y0 = static_cast<double>(yAxis.firstValue), dy = static_cast<double>(yAxis.stepValue);
    std::vector<std::uint64_t> column, row;
    for (double x : p.x.distinct.Values()) {
      column.push_back(static_cast<std::uint64_t>(
          std::clamp(std::nearbyint((x - x0) / dx), 0.0, static_cast<double>(columnsCount - 1))));
    }
    for (double y : p.y.distinct.Values()) {
      row.push_back(static_cast<std::uint64_t>(
                        std::clamp(std::nearbyint((y - y0) / dy), 0.0, static_cast<double>(rowsCount - 1))) *
                    columnsCount);
    }
    for (std::uint64_t n = p.firstNode; n < p.firstNode + p.nodes; ++n) {
      cells[n] = row[CellY(cells[n])] + column[CellX(cells[n])];
    }
  });
  const std::uint64_t placeCount = static_cast<std::uint64_t>(places);
  {
    std::vector<std::uint64_t> taken((placeCount + 63) / 64, 0);
    for (std::size_t n = 0; n < nodes; ++n) {
      const std::uint64_t place = cells[n];
      std::uint64_t& word = taken[place / 64];
      const std::uint64_t bit = std::uint64_t{1} << (place % 64);
      if (word & bit) {
        std::size_t owner = 0;
        while (cells[owner] != place) ++owner;
        error = LineError(name, LineOfNode(read.file.fd, read.pieces, n),
                          "the node " + nodeName(place) + " is there already, from line " +
                              std::to_string(LineOfNode(read.file.fd, read.pieces, owner)));
        return false;
      }
      word |= bit;
    }
    if (placeCount > nodes) {
      std::uint64_t first = 0;
      while (taken[first / 64] & (std::uint64_t{1} << (first % 64))) ++first;
      const std::uint64_t missing = placeCount - nodes;
      error = name + ": the node " + nodeName(first) + " is missing (" + std::to_string(missing) + " of the " +
              size + " nodes " + (missing == 1 ? "has" : "have") + " no line)";
      return false;
    }
  }
  // Each place taken once and none missing: the cells are a permutation of
  // the nodes, applied to z in place.
  constexpr std::uint64_t kDone = ~std::uint64_t{0};
  std::vector<double>& zs = read.zs;
  for (std::uint64_t n = 0; n < nodes; ++n) {
    if (cells[n] == kDone) continue;
    double carried = zs[n];
    std::uint64_t at = cells[n];
    cells[n] = kDone;
    while (at != n) {
      std::swap(carried, zs[at]);
      const std::uint64_t next = cells[at];
      cells[at] = kDone;
      at = next;
    }
    zs[n] = carried;
  }
  read.cells.reset();
  grid.z = std::move(zs);
  grid.frame.columns = xAxis.count;
  grid.frame.rows = yAxis.count;
  return true;
}

// X0, Y0 one step before the first node, and the spacing, stored; false
// when a stored real cannot hold them or the grid's far corner.
bool StoreFrame(const std::string& name, const Axis& xAxis, const Axis& yAxis, GridFrame& frame,
                std::string& error) {
  const Decimal x0 = Subtract(xAxis.first, xAxis.step), y0 = Subtract(yAxis.first, yAxis.step);
  const Decimal xEnd = Add(xAxis.first, Times(xAxis.step, xAxis.count)),
                yEnd = Add(yAxis.first, Times(yAxis.step, yAxis.count));
  Real6 unused;
  if (StoreDecimal(x0, frame.x0) && StoreDecimal(y0, frame.y0) && StoreDecimal(xAxis.step, frame.dx) &&
      StoreDecimal(yAxis.step, frame.dy) && frame.dx.bytes[0] != 0 && frame.dy.bytes[0] != 0 &&
      StoreDecimal(xEnd, unused) && StoreDecimal(yEnd, unused)) {
    return true;
  }
  error = name + ": the grid's origin " + DecimalText(x0) + ", " + DecimalText(y0) + " and spacing " +
          DecimalText(xAxis.step) + " x " + DecimalText(yAxis.step) + " lie outside the range of a stored real (" +
          kStoredRange + ")";
  return false;
}

}  // namespace

bool ReadXyzFile(const SourceFile& file, const ReadOptions& options, Grid& grid, std::string& error) {
  const std::string& name = file.name;
  TextStart start;
  if (!FindStart(file, start, error)) return false;
  // The nodes' pieces start behind the header, or at the file's start
  // (the mark skipped).
  const std::uint64_t from = start.offset;
  const std::uint64_t linesBefore = start.line;
  Columns columns{};
  columns.at[0] = options.columns.x - 1;
  columns.at[1] = options.columns.y - 1;
  columns.at[2] = ValueColumn(name, options.columns.value, start.header, error);
  if (columns.at[2] < 0) return false;
  columns.last = std::max({columns.at[0], columns.at[1], columns.at[2]});

  // A piece's distinct values are indexed in 32 bits: a node line takes at
  // least 6 bytes, so a piece of at most 8 GiB holds fewer than 2^31 nodes.
  const int piecesWanted = static_cast<int>(std::max<std::uint64_t>(
      static_cast<std::uint64_t>(ReaderThreads()), file.size / (std::uint64_t{8} << 30) + 1));
  const std::vector<std::uint64_t> starts = PieceStarts(file.fd, from, file.size, piecesWanted);
  std::vector<Piece> pieces(starts.size() - 1);
  for (std::size_t k = 0; k < pieces.size(); ++k) pieces[k].start = starts[k], pieces[k].end = starts[k + 1];
  OnThreads(pieces.size(), [&](std::size_t k) { CountPiece(file.fd, pieces[k]); });
  std::uint64_t nodes = 0, lines = linesBefore;
  for (Piece& p : pieces) {
    p.firstLine = lines + 1;
    p.firstNode = nodes;
    if (!p.error.empty()) {
      error = LineError(name, lines + p.errorLine, p.error);
      return false;
    }
    lines += p.lines;
    nodes += p.nodes;
  }
  if (nodes == 0) {
    error = name + ": no node lines";
    return false;
  }
  if (nodes > MaxGridNodes()) {
    error = name + ": " + std::to_string(nodes) + " node lines; isocontour holds at most " +
            std::to_string(MaxGridNodes()) + " nodes on this machine (8 bytes each in a quarter of its memory)";
    return false;
  }
  // The cells are written by the threads before anything reads them: not
  // cleared first. z becomes the grid.
  std::unique_ptr<std::uint64_t[]> cells(new std::uint64_t[nodes]);
  std::vector<double> zs(nodes);
  OnThreads(pieces.size(), [&](std::size_t k) {
    Piece& p = pieces[k];
    ParsePiece(file.fd, columns, p, cells.get() + p.firstNode, zs.data() + p.firstNode);
  });
  for (const Piece& p : pieces) {
    if (!p.error.empty()) {
      error = LineError(name, p.firstLine - 1 + p.errorLine, p.error);
      return false;
    }
  }
  Axis axes[2];
  for (int a = 0; a < 2; ++a) {
    if (!InferAxis(file, pieces, a == 0, cells.get(), axes[a], error)) return false;
  }
  NodesRead read{file, pieces, nodes, std::move(cells), std::move(zs)};
  if (!PlaceNodes(read, axes[0], axes[1], grid, error) || !StoreFrame(name, axes[0], axes[1], grid.frame, error)) {
    return false;
  }
  grid.form = "x y z text";
  return true;
}

