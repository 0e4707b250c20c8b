// ESRI ASCII grids: the header checked whole before anything is taken, the
// values read in pieces on the cores.
#include <cerrno>
#include <cmath>
#include <cstring>

#include "isocontour/readers.h"
#include "isocontour/text_lines.h"

namespace {

// A count of the ESRI header, as an integer before anything is taken.
bool ParseCount(std::string_view text, std::uint64_t& out) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // At most 18 digits stay below 10^18, so the sum in the loop cannot overflow 64 bits. A lone "+"
  // is empty by now and refused.
  if (text.empty() || text.size() > 18) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// What the header keys gave. The have flags tell a missing key from one whose value is 0, and
// ReadEsriFile decides from them whether the header is complete.
struct EsriHeader {
  std::uint64_t columns = 0, rows = 0;
  Decimal x, y, cell, dx, dy;
  bool haveX = false, haveY = false, haveCell = false, haveDx = false, haveDy = false;
  bool xCentre = false, yCentre = false;
  bool haveNodata = false;
  double nodata = 0;  // stored, or NaN
};

// One header line "key value"; false with error set.
bool TakeHeaderLine(const std::string& name, std::uint64_t line, std::string_view key, std::string_view value,
                    EsriHeader& h, std::string& error) {
  // Shared by the keys with a real value; the have flag is set only once the text has parsed and
  // lies in the stored range.
  const auto decimal = [&](Decimal& out, bool& have) {
    if (!ParseDecimal(value, out)) {
      error = LineError(name, line, Quoted(value) + " is not a number");
      return false;
    }
    if (!InStoredRange(ValueOf(out))) {
      error = LineError(name, line, std::string(key) + " " + Quoted(value) +
                                        " is outside the range of a stored real (" + kStoredRange + ")");
      return false;
    }
    have = true;
    return true;
  };
  const auto count = [&](std::uint64_t& out) {
    if (!ParseCount(value, out)) {
      error = LineError(name, line, std::string(key) + " " + Quoted(value) + " is not a count of nodes");
      return false;
    }
    return true;
  };
  if (SameName(key, "ncols")) return count(h.columns);
  if (SameName(key, "nrows")) return count(h.rows);
  if (SameName(key, "xllcorner")) return decimal(h.x, h.haveX);
  if (SameName(key, "yllcorner")) return decimal(h.y, h.haveY);
  // The comma operator sets the centre flag first and then returns what decimal returns.
  if (SameName(key, "xllcenter")) return h.xCentre = true, decimal(h.x, h.haveX);
  if (SameName(key, "yllcenter")) return h.yCentre = true, decimal(h.y, h.haveY);
  if (SameName(key, "cellsize")) return decimal(h.cell, h.haveCell);
  if (SameName(key, "dx")) return decimal(h.dx, h.haveDx);
  if (SameName(key, "dy")) return decimal(h.dy, h.haveDy);
  if (SameName(key, "nodata_value")) {
    const ValueText kind = ParseStoredValue(value, h.nodata);
    if (kind == ValueText::kNotANumber) {
      error = LineError(name, line, "NODATA_value " + Quoted(value) + " is not a number");
      return false;
    }
    // A NODATA_value beyond the stored range marks nothing a stored value can be.
    if (kind == ValueText::kOutOfRange) h.nodata = std::nan("");
    h.haveNodata = true;
    return true;
  }
  error = LineError(name, line, "unknown header key " + Quoted(key));
  return false;
}

// Where the values start: the header read, the offset and line of the first
// line of values.
bool ReadEsriHeader(const SourceFile& file, EsriHeader& h, std::uint64_t& offset, std::uint64_t& line,
                    std::string& error) {
  const std::string& name = file.name;
  LineReader reader(file.fd, 0, file.size);
  std::string_view text;
  for (;;) {
    // Taken before the line is read, so that when the line turns out to hold values, offset still
    // points at its start and the value pieces can begin there.
    offset = reader.Offset();
    const LineReader::Step step = reader.Next(text);
    if (step == LineReader::Step::kEnd) {
      error = name + ": no values after the header";
      return false;
    }
    if (step != LineReader::Step::kLine) {
      // The failed line has not been counted yet, hence line + 1.
      error = step == LineReader::Step::kTooLong
                  ? LineError(name, line + 1, "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes (1 MiB)")
                  : "cannot read " + name + ": " + std::strerror(errno);
      return false;
    }
    ++line;
    // A UTF-8 byte order mark would otherwise become part of the first key. The offset moves along
    // for a file whose very first line already holds values.
    if (line == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3), offset += 3;
    std::string_view fields[3];
    const int at[3] = {0, 1, 2};
    const std::size_t count = FieldsAt(text, at, fields, 2);
    // Blank lines are skipped but stay counted, which keeps the line numbers of later messages
    // right.
    if (count == 0) continue;
    double probe;
    // No key reads as a number, so a first field that does ends the header. A number out of range
    // ends it too and is reported later, as a value.
    if (ParseStoredValue(fields[0], probe) != ValueText::kNotANumber) {
      --line;  // the values' first line: the header is whole
      return true;
    }
    if (count != 2) {
      error = LineError(name, line, "a header line is a key and one value");
      return false;
    }
    if (!TakeHeaderLine(name, line, fields[0], fields[1], h, error)) return false;
  }
}

// A byte range of the values and what the two passes learn of it. The counting pass fills lines
// and values; ReadEsriFile sums these into firstLine and firstValue, which the parsing pass needs
// to place its values. Each thread writes only its own piece, errors included.
struct ValuePiece {
  std::uint64_t start = 0, end = 0;
  std::uint64_t lines = 0, values = 0;
  std::uint64_t firstLine = 0, firstValue = 0;
  std::uint64_t errorLine = 0;  // within the piece, from 1
  std::string error;
};

// The values of a piece's lines, counted (parse false) or parsed into z,
// the file's rows from the north into the grid's from the south.
void EsriPiece(int fd, const EsriHeader& h, const std::uint64_t total, bool parse, ValuePiece& piece, double* z) {
  LineReader reader(fd, piece.start, piece.end);
  std::string_view line;
  // The index runs over the whole file's values, not the piece's, so a grid row may be spread over
  // several text lines or cross from one piece into the next.
  std::uint64_t index = piece.firstValue;
  for (;;) {
    const LineReader::Step step = reader.Next(line);
    if (step == LineReader::Step::kEnd) return;
    // Counted before the step is checked, so a line that cannot be read is reported under its own
    // number.
    ++piece.lines;
    if (step != LineReader::Step::kLine) {
      piece.errorLine = piece.lines;
      piece.error = step == LineReader::Step::kTooLong
                        ? "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes (1 MiB)"
                        : std::string("cannot be read: ") + std::strerror(errno);
      return;
    }
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && IsSeparator(line[i])) ++i;
      const std::size_t start = i;
      while (i < line.size() && !IsSeparator(line[i])) ++i;
      // Only separators were left on the line.
      if (i == start) break;
      // Counting does not look at the text of a value; bad numbers are found by the parsing pass.
      if (!parse) {
        ++piece.values;
        continue;
      }
      // Checked before z is written, so a surplus value never lands outside the array.
      if (index == total) {
        piece.errorLine = piece.lines;
        piece.error = "more values than ncols x nrows = " + std::to_string(total);
        return;
      }
      const std::string_view field = line.substr(start, i - start);
      double value;
      const ValueText kind = ParseStoredValue(field, value);
      if (kind == ValueText::kNotANumber || kind == ValueText::kOutOfRange) {
        piece.errorLine = piece.lines;
        piece.error = ValueError("the value ", field, kind);
        return;
      }
      // When h.nodata is NaN this comparison is false for every value, so nothing is blanked.
      if (h.haveNodata && value == h.nodata) value = std::nan("");
      const std::uint64_t row = index / h.columns, column = index % h.columns;
      // Turns the rows over. With 3 columns and 2 rows, value 0 goes to z[(2 - 1 - 0) * 3 + 0] =
      // z[3] and value 3 to z[0].
      z[(h.rows - 1 - row) * h.columns + column] = value;
      ++index;
    }
  }
}

}  // namespace

// Reads the header, checks its sizes against the file and the node limit, then goes over the
// values twice: once to count, once to parse. The frame is filled last, so after a failure grid
// may already hold some values.
bool ReadEsriFile(const SourceFile& file, Grid& grid, std::string& error) {
  const std::string& name = file.name;
  EsriHeader h;
  std::uint64_t valuesStart = 0, headerLines = 0;
  if (!ReadEsriHeader(file, h, valuesStart, headerLines, error)) return false;
  // The header is checked whole before the grid is taken.
  const Decimal dx = h.haveDx ? h.dx : h.cell, dy = h.haveDy ? h.dy : h.cell;
  // dx and dy take precedence over cellsize, each for its own axis. Writing !(… > 0) refuses NaN
  // as well as zero and negative sizes.
  if (h.columns < 2 || h.rows < 2 || !(h.haveDx || h.haveCell) || !(h.haveDy || h.haveCell) ||
      !(ValueOf(dx) > 0) || !(ValueOf(dy) > 0) || !h.haveX || !h.haveY) {
    error = name +
            ": the header needs ncols and nrows of at least 2, xllcorner (or xllcenter), yllcorner (or "
            "yllcenter) and a positive cellsize";
    return false;
  }
  // Two counts of up to 18 digits can multiply to nearly 10^36, which needs 128 bits. In the size
  // check the + 1 allows for a last value with no separator: the 7 bytes "1 2 3 4" hold 7 / 2 + 1
  // = 4 values.
  const UInt128 nodes = static_cast<UInt128>(h.columns) * h.rows;
  // Every value takes at least two bytes (a digit and a separator).
  if (nodes > file.size / 2 + 1) {
    error = name + ": ncols x nrows = " + std::to_string(h.columns) + " x " + std::to_string(h.rows) +
            " values, more than the file's " + std::to_string(file.size) + " bytes can hold";
    return false;
  }
  if (nodes > MaxGridNodes()) {
    error = TooManyNodes(name, h.columns, h.rows);
    return false;
  }
  const std::uint64_t total = static_cast<std::uint64_t>(nodes);
  // The values in pieces on the cores: counted, then each piece parsed
  // from its first value's place on.
  const std::vector<std::uint64_t> starts = PieceStarts(file.fd, valuesStart, file.size, ReaderThreads());
  // One piece fewer than boundaries, each ending where the next starts.
  std::vector<ValuePiece> pieces(starts.size() - 1);
  for (std::size_t k = 0; k < pieces.size(); ++k) pieces[k].start = starts[k], pieces[k].end = starts[k + 1];
  OnThreads(pieces.size(), [&](std::size_t k) { EsriPiece(file.fd, h, total, false, pieces[k], nullptr); });
  std::uint64_t values = 0, lines = headerLines;
  // Gives each piece its place from the sums of those before it. With 6 header lines and 100 lines
  // in the first piece, the second gets firstLine 107.
  for (ValuePiece& p : pieces) {
    if (!p.error.empty()) {
      error = LineError(name, lines + p.errorLine, p.error);
      return false;
    }
    p.firstLine = lines + 1;
    // A piece that starts beyond the last node is held at total, so its first value meets the
    // index == total check; a larger index would pass that check and write outside z.
    p.firstValue = std::min(values, total);
    lines += p.lines;
    values += p.values;
    // The parsing pass counts the lines again for its errorLine, so it must start from 0.
    p.lines = 0;
  }
  grid.z.assign(total, 0.0);
  // The pieces' index ranges do not overlap, so the threads write different elements of z and need
  // no lock.
  OnThreads(pieces.size(), [&](std::size_t k) { EsriPiece(file.fd, h, total, true, pieces[k], grid.z.data()); });
  for (const ValuePiece& p : pieces) {
    if (!p.error.empty()) {
      error = LineError(name, p.firstLine - 1 + p.errorLine, p.error);
      return false;
    }
  }
  // Only too few values are left to catch here; too many were reported by the parsing pass.
  if (values < total) {
    error = name + ": " + std::to_string(values) + " values where ncols x nrows = " + std::to_string(total);
    return false;
  }
  grid.frame.columns = static_cast<std::int64_t>(h.columns);
  grid.frame.rows = static_cast<std::int64_t>(h.rows);
  // The first node at the corner plus half a cell; X0 one step before it.
  const Decimal firstX = h.xCentre ? h.x : Add(h.x, Half(dx));
  const Decimal firstY = h.yCentre ? h.y : Add(h.y, Half(dy));
  // With xllcorner 100 and dx 10 the first node is at 105 and x0 at 95; with xllcenter 100 they
  // are 100 and 90.
  const Decimal x0 = Subtract(firstX, dx), y0 = Subtract(firstY, dy);
  // Takes the far end of each axis, which must fit a stored real but is not kept: x0 95, dx 10 and
  // 3 columns give 95 + 30 = 125, the last node.
  Real6 unused;
  GridFrame& frame = grid.frame;
  if (!StoreDecimal(x0, frame.x0) || !StoreDecimal(y0, frame.y0) || !StoreDecimal(dx, frame.dx) ||
      !StoreDecimal(dy, frame.dy) || !StoreDecimal(Add(x0, Times(dx, frame.columns)), unused) ||
      !StoreDecimal(Add(y0, Times(dy, frame.rows)), unused)) {
    error = name + ": the grid's origin " + DecimalText(x0) + ", " + DecimalText(y0) + " and cell size " +
            DecimalText(dx) + " x " + DecimalText(dy) + " lie outside the range of a stored real (" + kStoredRange +
            ")";
    return false;
  }
  grid.form = "ESRI ASCII grid";
  return true;
}
