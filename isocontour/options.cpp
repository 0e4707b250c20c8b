/*
 * Turns the command line into a ContourOptions, or into one error text that main prints before
 * exiting with the usage code. ParseContourOptions walks the words once, sets plain flags itself
 * and hands each option that needs a value to TakeValue, which converts and stores it. The first
 * error ends the walk. Checks that span several options, such as rival ways to choose levels or
 * the number of positional words, come only after it.
 */
#include "isocontour/options.h"

#include <charconv>
#include <cstring>

#include "numtext/numtext.h"

const char kContourUsage[] =
    "usage: isocontour [options] GRID [OUTPUT_BASE]\n"
    "Contours GRID through isoliner; level files OUTPUT_BASE01.DAT, ... (OUTPUT_BASE: GRID's name).\n"
    "Input (detected from the content):\n"
    "  --format xyz|lines|asc|raster   force the input form\n"
    "  --column N|NAME    the value column (x y z text, node lines; default 3)\n"
    "  --skip N           header lines of a node-line grid\n"
    "  --size IxJ         nodes a row and rows of a node-line grid (else from $ISOL$.CFG)\n"
    "  --band N           the raster band (default 1)\n"
    "  --nodata VALUE     give NODATA nodes this value (else such a grid is refused)\n"
    "Levels (default: about ten at multiples of 1, 2 or 5 times a power of ten):\n"
    "  --interval STEP [--offset OFFSET]   every STEP from OFFSET across the data\n"
    "  --levels A,B,C     these levels\n"
    "  --count N          N levels evenly inside the data range\n"
    "Outputs:\n"
    "  --svg FILE  --png FILE  --geojson FILE  --csv FILE\n"
    "  --labels           the level value along the plot's lines (--svg, --png)\n"
    "  --workdir DIR      where the node-line grid and $ISOL$.CFG are written (default .)\n"
    "  --show-form        show isoliner's screen instead of hiding it\n"
    "  --quiet            no summary;  --json  the summary as JSON\n"
    "  --help, --version\n"
    "Exit codes: 0 every level file written and registered, 1 a failed run, 2 bad usage or an unusable grid.\n";

namespace {

// The whole text must be consumed: "12abc" fails although 12 has by then been stored in value.
// from_chars also refuses an empty text, leading spaces, a plus sign and a number too large for
// int.
bool ToInt(const std::string& text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Empty text is tested separately from the parser's error position, as ParseLevelList does. The
// value is stored even on failure, so callers must look at the result first.
bool ToReal(const std::string& text, long double& value) {
  const RealParse parsed = ParseReal(text);
  value = parsed.value;
  return parsed.errorPos == 0 && !text.empty();
}

bool ParseForm(const std::string& text, InputForm& form) {
  if (text == "xyz") form = InputForm::kXyz;
  else if (text == "lines") form = InputForm::kNodeLines;
  else if (text == "asc") form = InputForm::kEsriAscii;
  else if (text == "raster") form = InputForm::kRaster;
  else return false;
  return true;
}

// Applies option name with its value; the error, or empty.
std::string TakeValue(const std::string& name, const std::string& value, ContourOptions& o) {
  const std::string bad = name + ": '" + value + "' is not ";
  int n = 0;
  long double x = 0;
  if (name == "--format") return ParseForm(value, o.form) ? "" : bad + "xyz, lines, asc or raster";
  // Kept as text because it may be a number or a column name; only an empty value is refused here.
  if (name == "--column") {
    o.read.columns.value = value;
    o.columnGiven = true;
    return value.empty() ? bad + "a column" : "";
  }
  // The comma expression stores n only once the checks have passed and then yields the empty text
  // that means success.
  if (name == "--skip") return ToInt(value, n) && n >= 0 ? (o.skip = n, "") : bad + "a count of lines";
  if (name == "--size") {
    // Splits at the first x: "50x60" gives i = 50 and j = 60, while "50x60x2" fails because "60x2"
    // is not a whole number.
    const std::size_t by = value.find_first_of("xX");
    int i = 0, j = 0;
    if (by == std::string::npos || !ToInt(value.substr(0, by), i) || !ToInt(value.substr(by + 1), j) || i < 1 ||
        j < 1) {
      return bad + "a size such as 50x50";
    }
    o.columns = i;
    o.rows = j;
    return "";
  }
  if (name == "--band") return ToInt(value, o.read.band) && o.read.band >= 1 ? "" : bad + "a band number";
  if (name == "--nodata") return ToReal(value, x) ? (o.read.fill = static_cast<double>(x), "") : bad + "a number";
  if (name == "--interval") {
    return ToReal(value, x) && x > 0 ? (o.levels.interval = x, "") : bad + "a positive step";
  }
  if (name == "--offset") return ToReal(value, o.levels.offset) ? "" : bad + "a number";
  if (name == "--levels") {
    std::string item;
    // ParseLevelList appends, so a repeated --levels adds to the list, whereas a repeated
    // --interval or --count replaces the earlier value.
    if (!ParseLevelList(value, o.levels.list, item)) return name + ": '" + item + "' is not a number";
    return "";
  }
  if (name == "--count") {
    return ToInt(value, n) && n >= 1 && n <= 999 ? (o.levels.count = n, "") : bad + "a count from 1 to 999";
  }
  if (name == "--svg") return o.svg = value, "";
  if (name == "--png") return o.png = value, "";
  if (name == "--geojson") return o.geojson = value, "";
  if (name == "--csv") return o.csv = value, "";
  if (name == "--workdir") return o.workdir = value, "";
  return "unknown option " + name;
}

// Must name the same options as TakeValue: one missing here is reported as unknown before
// TakeValue is reached.
bool TakesValue(const std::string& name) {
  for (const char* option : {"--format", "--column", "--skip", "--size", "--band", "--nodata", "--interval",
                             "--offset", "--levels", "--count", "--svg", "--png", "--geojson", "--csv", "--workdir"}) {
    if (name == option) return true;
  }
  return false;
}

}  // namespace

ContourOptionsParse ParseContourOptions(int argc, const char* const* argv) {
  ContourOptionsParse parse;
  ContourOptions& o = parse.options;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (int a = 1; a < argc && parse.error.empty(); ++a) {
    std::string word = argv[a];
    // A lone "-" counts as a positional word, as does everything after "--".
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    const std::size_t equals = word.find('=');
    const bool inline_value = equals != std::string::npos;
    if (inline_value) {
      value = word.substr(equals + 1);
      word = word.substr(0, equals);
    }
    // Unknown names are caught before the missing value check, so a mistyped last word is called
    // unknown. A separate value is taken whatever it starts with, so "--offset -5" works; ++a
    // skips it in the walk.
    if (word == "-h" || word == "--help") o.help = true;
    else if (word == "--version") o.version = true;
    else if (word == "-q" || word == "--quiet") o.quiet = true;
    else if (word == "--json") o.json = true;
    else if (word == "--show-form") o.showForm = true;
    else if (word == "--strips") o.strips = true;
    else if (word == "--labels") o.labels = true;
    else if (!TakesValue(word)) parse.error = "unknown option " + word;
    else if (!inline_value && a + 1 >= argc) parse.error = word + " needs a value";
    else parse.error = TakeValue(word, inline_value ? value : argv[++a], o);
  }
  // Help and version need no GRID, so they return before the checks below.
  if (!parse.error.empty() || o.help || o.version) return parse;
  // PlanLevels would use just one of these and silently ignore the others.
  const int ways = (o.levels.interval ? 1 : 0) + (!o.levels.list.empty() ? 1 : 0) + (o.levels.count ? 1 : 0);
  if (ways > 1) {
    parse.error = "--interval, --levels and --count are alternatives: give one";
  } else if (positional.empty() || positional.size() > 2) {
    parse.error = positional.empty() ? "no GRID given" : "more than GRID and OUTPUT_BASE given";
  } else {
    o.grid = positional[0];
    if (positional.size() == 2) o.outputBase = positional[1];
  }
  return parse;
}
