/*
 * Turns the grid the user named into an Input that isoliner can take. The form is chosen from the
 * option or the head of the file; x y z text, ESRI and raster grids are read into memory, checked,
 * narrowed if needed and measured. Node-line files go another way: they stay as they are, only
 * described by a GridFile, with the settings file in the working folder filling in what the
 * options leave out.
 */
#include "isocontour/input.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "isocontour/text.h"
#include "numtext/numtext.h"
#include "textfiles/node_lines.h"
#include "textfiles/textfiles.h"

namespace {

constexpr int kSettingsLines = 19;
constexpr std::size_t kInputFileField = 80;
constexpr std::size_t kHeadBytes = 65536;  // isoliner's Input file holds 80 characters

// Judges by control characters in the first 4096 bytes. Codes 9 to 13 and 26, the DOS end-of-file
// mark, are allowed, and so are bytes from 128 up, so accented header names do not make a file
// binary.
bool LooksBinary(const std::string& text) {
  const std::size_t look = std::min<std::size_t>(text.size(), 4096);
  for (std::size_t i = 0; i < look; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 9 || (c > 13 && c < 32 && c != 26)) return true;
  }
  return false;
}

// Blank lines before the word and its case do not matter: "NCOLS 100" counts as well.
bool StartsWithNcols(const std::string& text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || text.size() - start < 5) return false;
  std::string word = text.substr(start, 5);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "ncols";
}

// The numbers on the first line that holds any, blanks and tabs apart.
int NumbersOnFirstDataLine(const std::string& text) {
  // Stays -1 when no line holds a number, which Detect treats as x y z text.
  int found = -1;
  ForEachLine(text, [&](std::string_view line) {
    // ForEachLine runs on to the end of the text, so the lines after the answer are passed over
    // here.
    if (found >= 0) return;
    int count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',' || line[i] == ';')) ++i;
      const std::size_t start = i;
      while (i < line.size() && !(line[i] == ' ' || line[i] == '\t' || line[i] == ',' || line[i] == ';')) ++i;
      if (i == start) break;
      // One field that is no number drops the whole line, count included: "1 2 north" is skipped,
      // not counted as two.
      if (ParseReal(line.substr(start, i - start)).errorPos != 0) return;  // a header line
      ++count;
    }
    if (count > 0) found = count;
  });
  return found;
}

// The tests run from the surest sign to the weakest: a form given by option, binary bytes, the
// ncols keyword, options that only node lines use, and last the count of numbers. A first data
// line "12.5" means node lines, "1 2 12.5" means x y z text.
InputForm Detect(const ContourOptions& options, const std::string& text) {
  if (options.form != InputForm::kDetect) return options.form;
  if (LooksBinary(text)) return InputForm::kRaster;
  if (StartsWithNcols(text)) return InputForm::kEsriAscii;
  if (options.skip || options.columns) return InputForm::kNodeLines;
  const int numbers = NumbersOnFirstDataLine(text);
  return numbers >= 1 && numbers < 3 ? InputForm::kNodeLines : InputForm::kXyz;
}

// Lines 3..10 of the settings file in folder: column, skip, size, origin, spacing.
bool ReadSettingsGrid(const std::string& folder, GridFile& file) {
  std::string text, error;
  if (!ReadWholeFile((folder == "." ? "" : folder + "/") + "$ISOL$.CFG", text, error)) return false;
  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  if (lines.size() < kSettingsLines) return false;
  // n is the line number counted from 1, as in the list above.
  auto integer = [&](int n) { return ParseInt(lines[static_cast<std::size_t>(n - 1)]); };
  auto real = [&](int n) { return ParseReal(lines[static_cast<std::size_t>(n - 1)]); };
  const IntParse column = integer(3), skip = integer(4), gi = integer(5), gj = integer(6);
  const RealParse x0 = real(7), y0 = real(8), dx = real(9), dy = real(10);
  for (int e : {column.errorPos, skip.errorPos, gi.errorPos, gj.errorPos, x0.errorPos, y0.errorPos, dx.errorPos,
                dy.errorPos}) {
    if (e != 0) return false;
  }
  // Assigned only once all eight values have parsed, so a false return leaves file as it was.
  file.dataColumn = column.value;
  file.skipLines = skip.value;
  file.columns = gi.value;
  file.rows = gj.value;
  // Passed through Real6 and back, so the origin and spacing carry the rounding of the stored type
  // and not the extra digits of the text.
  file.x0 = FromReal6(ToReal6(x0.value));
  file.y0 = FromReal6(ToReal6(y0.value));
  file.dx = FromReal6(ToReal6(dx.value));
  file.dy = FromReal6(ToReal6(dy.value));
  return true;
}

// The name isoliner opens from the working folder.
std::string NameFromFolder(const std::string& name, const std::string& folder) {
  // isoliner runs in the working folder, so a relative name would be looked up there and not where
  // the user gave it. It is made absolute, unless the two folders are the same; a name realpath
  // cannot resolve is kept.
  if (folder == "." || name.empty() || name[0] == '/') return name;
  char full[PATH_MAX];
  return realpath(name.c_str(), full) ? std::string(full) : name;
}

// The z range of a node-line file, read as isoliner reads it (its own
// reader, one pass, nothing held): the number at the column of each node
// line after the skipped ones. Lines isoliner cannot read are left to it.
bool ScanNodeLines(const GridFile& file, Input& input, std::string& error) {
  // Takes away an error still pending from earlier work, which would otherwise be put down to this
  // file.
  CollectIoError();
  TextReader reader;
  reader.Open(file.path);
  if (!reader.IsOpen()) {
    error = "cannot read " + file.path + " (error " + std::to_string(CollectIoError()) + ")";
    return false;
  }
  for (int k = 0; k < file.skipLines; ++k) {
    reader.ReadText(255);
    reader.SkipLine();
  }
  const std::size_t nodes = static_cast<std::size_t>(file.columns) * static_cast<std::size_t>(file.rows);
  // Starting the wrong way round makes lo <= hi false when no value was read; the range is then 0
  // to 0.
  double lo = INFINITY, hi = -INFINITY;
  NodeLineReader nodeLines(reader);
  for (std::size_t n = 0; n < nodes; ++n) {
    const double v = nodeLines.Read(file.dataColumn);
    // The error is collected before going on, so that it does not count against the next node; the
    // value read with it stays out of the range.
    if (PendingIoError() != 0) {
      CollectIoError();
      continue;
    }
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  reader.Close();
  const int failed = CollectIoError();
  // A number that cannot be read is let pass, as in the loop; other errors end the scan.
  if (failed != 0 && failed != kErrorInvalidNumber) {
    error = "cannot read " + file.path + " (error " + std::to_string(failed) + ")";
    return false;
  }
  input.minimum = lo <= hi ? lo : 0;
  input.maximum = lo <= hi ? hi : 0;
  input.ranged = true;
  return true;
}

// Values are settled in layers: the settings file first, then the options over it. Of the grid
// values themselves at most the range is found; input.grid gets size, origin and spacing but no z.
bool LoadNodeLines(const ContourOptions& options, const std::string& head, Input& input, std::string& error) {
  GridFile& file = input.file;
  file.path = options.grid;
  // Read even when the size is given by option, because column, skipped lines, origin and spacing
  // come from it as well.
  const bool fromSettings = ReadSettingsGrid(options.workdir, file);
  if (options.columns) {
    file.columns = *options.columns;
    // rows must be set whenever columns is; both come from the one option --size IxJ.
    file.rows = *options.rows;
  } else if (!fromSettings) {
    error = options.grid + ": a node-line grid needs its size: give --size IxJ (or have a settings file in " +
            options.workdir + ")";
    return false;
  }
  if (!fromSettings) file.dataColumn = 3;
  if (options.columnGiven) {
    const auto& v = options.read.columns.value;
    // The column may be a header name for x y z text, but isoliner's settings hold a number there,
    // so a name is refused.
    if (std::from_chars(v.data(), v.data() + v.size(), file.dataColumn).ec != std::errc() || file.dataColumn < 1) {
      error = "--column: a node-line grid's column is a number";
      return false;
    }
  }
  if (options.skip) file.skipLines = *options.skip;
  if (file.columns > kMaxColumns || file.rows > kMaxRows || file.columns < 2 || file.rows < 2) {
    error = options.grid + ": " + std::to_string(file.columns) + " x " + std::to_string(file.rows) +
            " nodes; isoliner takes 2 to 202 nodes a row and 2 to 32767 rows";
    return false;
  }
  file.inputFile = NameFromFolder(options.grid, options.workdir);
  // Measured after the name was made absolute, so a short relative name can still be too long in a
  // deep folder.
  if (file.inputFile.size() > kInputFileField) {
    error = options.grid + ": the name isoliner would open is " + std::to_string(file.inputFile.size()) +
            " characters; its Input file field holds 80";
    return false;
  }
  input.asIs = true;
  Grid& grid = input.grid;
  grid.columns = file.columns;
  grid.rows = file.rows;
  // The settings hold the origin one step before the first node, the reverse of what WriteGridFile
  // does: with x0 = 0 and dx = 10 the first node lies at 10.
  grid.x0 = file.x0 + file.dx;
  grid.y0 = file.y0 + file.dy;
  grid.dx = file.dx;
  grid.dy = file.dy;
  grid.form = "node lines, value in column " + std::to_string(file.dataColumn);
  // Only the head is looked at: one CR in it is enough to pass, and so is a head without any line
  // end.
  if (head.find('\r') == std::string::npos && head.find('\n') != std::string::npos) {
    error = file.path + ": the lines end with LF alone, which isoliner reads as one line; give the file as x y z "
                        "text (without --format lines, --skip or --size) to have it converted";
    return false;
  }
  // Levels given as a list need no z range: the file is then read by
  // isoliner alone, once.
  return !options.levels.list.empty() || ScanNodeLines(file, input, error);
}

}  // namespace

bool LoadInput(const ContourOptions& options, Input& input, std::string& error) {
  std::string text;
  const bool asRaster = options.form == InputForm::kRaster;
  struct stat status {};
  if (asRaster && stat(options.grid.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    error = "cannot read " + options.grid + ": not a regular file";  // GDAL would wait on a FIFO
    return false;
  }
  // The form is told from the first 64 KiB; only text grids are read whole.
  if (!asRaster && !ReadFileHead(options.grid, kHeadBytes, text, error)) return false;
  const InputForm form = asRaster ? InputForm::kRaster : Detect(options, text);
  if ((form == InputForm::kXyz || form == InputForm::kEsriAscii) && !ReadWholeFile(options.grid, text, error)) {
    return false;
  }
  GridRead read;
  ReadOptions readOptions = options.read;
  // With strips the columns are all kept, so GDAL gets no real limit; otherwise it averages down
  // to isoliner's 202 while reading.
  readOptions.maxColumns = options.strips ? INT_MAX : kMaxColumns;
  switch (form) {
    case InputForm::kNodeLines:
      // Returns at once: LoadNodeLines has its own limit checks and range, and the steps below
      // need grid values in memory.
      return LoadNodeLines(options, text, input, error);
    case InputForm::kRaster:
      text.clear();
      read = ReadRaster(options.grid, readOptions);
      break;
    case InputForm::kEsriAscii:
      read = ReadEsriAscii(options.grid, text, readOptions);
      break;
    default:
      read = ReadXyzText(options.grid, text, readOptions);
      break;
  }
  if (!read.error.empty()) {
    error = read.error;
    return false;
  }
  input.grid = std::move(read.grid);
  Grid& grid = input.grid;
  // Too many rows are refused, not averaged; only columns are ever narrowed here.
  if (grid.rows > kMaxRows) {
    error = options.grid + ": " + std::to_string(grid.rows) + " rows; isoliner takes at most 32767 rows";
    return false;
  }
  // With a fill value the count may be above zero, since those nodes have then been given that
  // value.
  if (grid.nodata > 0 && !options.read.fill) {
    error = options.grid + ": " + std::to_string(grid.nodata) + (grid.nodata == 1 ? " node is" : " nodes are") +
            " NODATA; give --nodata VALUE to fill them";
    return false;
  }
  // Meant for text grids, since a raster was already limited through maxColumns.
  if (grid.columns > kMaxColumns && !options.strips) ResampleColumns(grid, kMaxColumns);
  // Taken after the resampling, because averaging can pull in the extremes and the levels must fit
  // the values isoliner gets.
  ValueRange(grid, input.minimum, input.maximum);
  input.ranged = true;
  return true;
}
