/*
 * Turns the command line into a filled ContourOptions or one error message. ParseContourOptions
 * walks the words from left to right, looks each option up in one table and passes it on by its
 * long name, to TakeFlag when it stands alone and to TakeValue when it carries a value; the other
 * words are kept as positional. Errors travel as strings, empty meaning success, and the first one
 * ends the walk. Rules that involve several words, such as options that exclude each other, wait
 * for CheckWhole, which runs after an error-free walk and also places GRID and the second name.
 */
#include "isocontour/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "numtext/numtext.h"

// A const array at namespace scope is local to its source file by default; the extern declaration
// in options.h, included above, is what lets other files link to it. The text is separate from
// kOptions, so a changed option has to be edited in both.
const char kContourUsage[] =
    "usage: isocontour [options] GRID [OUTPUT_BASE | OUTPUT.gpkg|.shp|.fgb|.geojson|.json|.csv|.kml|.gml]\n"
    "Contours GRID at full resolution (any size, any number of levels). Level files OUTPUT_BASE01.DAT ...\n"
    "are written when OUTPUT_BASE is given or no other output is (then the base is GRID's name);\n"
    "a base ending in a digit gets '_' before the level number (jb10_01.DAT).\n"
    "GRID \"-\" reads standard input.\n"
    "Input (the form detected from the content):\n"
    "  --format xyz|lines|asc|raster    force the input form\n"
    "  --column N|NAME                  the value column (x y z text, node lines; default 3)\n"
    "  --skip N                         header lines of a node-line grid\n"
    "  --size IxJ                       nodes a row and rows of a node-line grid (else from $ISOL$.CFG)\n"
    "  --workdir DIR                    the folder of that $ISOL$.CFG (default .)\n"
    "  -b, --band N                     the raster band (default 1)\n"
    "  -snodata, --nodata-value V       nodes of value V have no data (rasters and .asc say it themselves)\n"
    "  --nodata VALUE                   give nodes without data this value instead of leaving them out\n"
    "  --resample FACTOR                average FACTOR x FACTOR nodes into one first (said in the summary)\n"
    "  Cells with a corner without data give no line; lines end on their edges.\n"
    "Levels (default: about ten at multiples of 1, 2 or 5 times a power of ten):\n"
    "  -i, --interval STEP              every STEP across the data, as isoliner's Minimum and Increment\n"
    "  -off, --offset OFFSET            the levels lie at OFFSET + k * STEP (with --interval)\n"
    "  -fl, --levels A,B,C | -fl A B C  exactly these levels\n"
    "  --count N                        N levels evenly inside the data range\n"
    "Outputs (\"-\" writes standard output; the summary then goes to standard error):\n"
    "  -o, --output FILE                a GIS file through OGR, its driver from the name (repeatable)\n"
    "  -f, --driver NAME                the OGR driver for -o (GPKG, \"ESRI Shapefile\", FlatGeobuf, ...)\n"
    "  --geojson FILE  --csv FILE       the lines as GeoJSON, or as level,line,x,y rows\n"
    "  --svg FILE  --png FILE           a map of the lines\n"
    "  -a, --attribute NAME             the level's attribute (default level); every feature has an ID\n"
    "  -3d, --3d                        Z = the level\n"
    "  -p, --polygons                   filled bands between the levels instead of lines\n"
    "  -amin, --amin NAME  -amax, --amax NAME   the bands' attributes (default min, max)\n"
    "  --rfc7946                        GeoJSON in longitude and latitude of WGS 84\n"
    "  --aspect auto|equal|geo          the map's shape (auto: geo for degrees, else equal units)\n"
    "  --title TEXT  --width PX  --labels   the map's title, PNG width (default 1000), values along lines\n"
    "  --strips                         accepted for old scripts: every run is at full resolution\n"
    "  -q, --quiet  no summary and no progress;  --json  the summary as JSON\n"
    "  -h, --help, --version\n"
    "Exit codes: 0 every output written, 1 a failed run, 2 bad usage or an unusable grid,\n"
    "129, 130, 143 ended by SIGHUP, SIGINT, SIGTERM (nothing half-written is left).\n";

namespace {

// kValues differs from kValue only when the value is a separate word: the parser then goes on
// taking the words after it as long as they are numbers.
enum class Takes { kNothing, kValue, kValues };

struct OptionName {
  const char* name;
  const char* alias;  // gdal_contour's form, or null
  Takes takes;
};

// Each row also needs a branch under its long name, in TakeFlag for kNothing or in TakeValue for
// the other two; --show-form is the exception, answered in ParseContourOptions itself. Row order
// matters only to Unknown, where the earlier of two equally near names wins.
constexpr OptionName kOptions[] = {
    {"--help", "-h", Takes::kNothing},       {"--version", nullptr, Takes::kNothing},
    {"--quiet", "-q", Takes::kNothing},      {"--json", nullptr, Takes::kNothing},
    {"--strips", nullptr, Takes::kNothing},  {"--labels", nullptr, Takes::kNothing},
    {"--3d", "-3d", Takes::kNothing},        {"--polygons", "-p", Takes::kNothing},
    {"--rfc7946", nullptr, Takes::kNothing}, {"--show-form", nullptr, Takes::kNothing},
    {"--format", nullptr, Takes::kValue},    {"--column", nullptr, Takes::kValue},
    {"--skip", nullptr, Takes::kValue},      {"--size", nullptr, Takes::kValue},
    {"--workdir", nullptr, Takes::kValue},   {"--band", "-b", Takes::kValue},
    {"--nodata", nullptr, Takes::kValue},    {"--nodata-value", "-snodata", Takes::kValue},
    {"--resample", nullptr, Takes::kValue},  {"--interval", "-i", Takes::kValue},
    {"--offset", "-off", Takes::kValue},     {"--levels", "-fl", Takes::kValues},
    {"--count", nullptr, Takes::kValue},     {"--output", "-o", Takes::kValue},
    {"--driver", "-f", Takes::kValue},       {"--geojson", nullptr, Takes::kValue},
    {"--csv", nullptr, Takes::kValue},       {"--svg", nullptr, Takes::kValue},
    {"--png", nullptr, Takes::kValue},       {"--attribute", "-a", Takes::kValue},
    {"--amin", "-amin", Takes::kValue},      {"--amax", "-amax", Takes::kValue},
    {"--aspect", nullptr, Takes::kValue},    {"--title", nullptr, Takes::kValue},
    {"--width", nullptr, Takes::kValue},
};

// Matches the whole word exactly, case included, so abbreviations are not accepted. The pointer
// leads into the static table and stays valid; null means no such option.
const OptionName* Find(const std::string& word) {
  for (const OptionName& option : kOptions) {
    if (word == option.name || (option.alias && word == option.alias)) return &option;
  }
  return nullptr;
}

// Levenshtein distance: the fewest insertions, deletions and replacements that turn a into b, as 1
// for "levls" and "levels". One row of the usual table is enough, because each cell needs only its
// left, upper and upper-left neighbours.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  // Turning an empty prefix of a into the first j characters of b takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Kept before the overwrite, since the old row[j] is the upper-left neighbour of the next
      // column.
      const std::size_t above = row[j];
      // Here row[j] is still the previous row's value, row[j - 1] already this row's, and diagonal
      // the previous row's at j - 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown option W", with the nearest long name when one is close: a
// dash too few or too many, a letter or two off.
std::string Unknown(const std::string& word) {
  const std::string bare = word.substr(word.find_first_not_of('-'));
  // Distances must be below this, so at most two edits are forgiven.
  std::size_t best = 3;
  const char* nearest = nullptr;
  for (const OptionName& option : kOptions) {
    for (const char* name : {option.name, option.alias}) {
      // Skips the null alias and one-letter forms such as -h, which would be near to almost any
      // short word.
      if (!name || std::string(name).size() < 3) continue;
      const std::string other = std::string(name).substr(std::string(name).find_first_not_of('-'));
      const std::size_t d = EditDistance(bare, other);
      // The second test allows one edit for every three characters of the longer name: "fi"
      // against "fl" is 1 edit but 3 > 2, so nothing is suggested, while "levls" against "levels"
      // passes with 3 <= 6.
      if (d < best && d * 3 <= std::max(bare.size(), other.size())) {
        best = d;
        // The long name is suggested even when the alias was the nearer one: -snodat is 2 edits
        // from nodata but 1 from snodata, so the answer is --nodata-value.
        nearest = option.name;
      }
    }
  }
  return "unknown option " + word + (nearest ? std::string(": did you mean ") + nearest + "?" : "");
}

// The whole text must be the number: from_chars stops at the first foreign character, so "12x"
// fails on the end test, and empty or overflowing text fails through ec. It takes no leading blank
// or plus sign. After "12x" value already holds 12, so it counts only when the result is true.
bool ToInt(const std::string& text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ToInt64(const std::string& text, std::int64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Value is assigned even when the result is false. Infinities and NaN are refused, so the numeric
// options that come through here are finite.
bool ToReal(const std::string& text, long double& value) {
  const RealParse parsed = ParseReal(text);
  value = parsed.value;
  return parsed.errorPos == 0 && !text.empty() && std::isfinite(parsed.value);
}

// Decides whether a word continues a -fl list. A leading dash is no obstacle in itself: whatever
// ToReal accepts is a level, not an option. The comma test keeps ParseLevelList for words that
// look like lists; what it parses here is thrown away and parsed again by TakeValue.
bool IsNumber(const std::string& word) {
  long double ignored = 0;
  std::vector<long double> list;
  std::string bad;
  return ToReal(word, ignored) || (word.find(',') != std::string::npos && ParseLevelList(word, list, bad));
}

bool ParseForm(const std::string& text, InputForm& form) {
  if (text == "xyz") form = InputForm::kXyz;
  else if (text == "lines") form = InputForm::kNodeLines;
  else if (text == "asc") form = InputForm::kEsriAscii;
  else if (text == "raster") form = InputForm::kRaster;
  else return false;
  return true;
}

bool ParseAspect(const std::string& text, MapAspect& aspect) {
  if (text == "auto") aspect = MapAspect::kAuto;
  else if (text == "equal") aspect = MapAspect::kEqual;
  else if (text == "geo") aspect = MapAspect::kGeo;
  else return false;
  return true;
}

std::string NotEmpty(const std::string& name, const std::string& value, std::string& into) {
  if (value.empty()) return name + " needs a non-empty value";
  into = value;
  return "";
}

// Applies option name (its long form) with its value; the error, or empty.
std::string TakeValue(const std::string& name, const std::string& value, ContourOptions& o) {
  // The start of most refusals; each branch adds what it would have accepted, as in "--skip: 'x'
  // is not a count of lines".
  const std::string bad = name + ": '" + value + "' is not ";
  int n = 0;
  long double x = 0;
  InputRequest& in = o.input;
  if (name == "--format") return ParseForm(value, in.form) ? "" : bad + "xyz, lines, asc or raster";
  if (name == "--column") {
    in.columnGiven = true;
    return NotEmpty(name, value, in.read.columns.value);
  }
  // The comma expression stores n and yields the empty string that means success; as it sits in
  // the true arm, a refused value is never stored. Several branches below use the same form.
  if (name == "--skip") return ToInt(value, n) && n >= 0 ? (in.skip = n, "") : bad + "a count of lines";
  if (name == "--size") {
    // Splits at the first x of either case: 50x40 gives 50 columns and 40 rows. "50x" fails on its
    // empty second half and "50x40x2" because "40x2" is not a whole number.
    const std::size_t by = value.find_first_of("xX");
    std::int64_t i = 0, j = 0;
    if (by == std::string::npos || !ToInt64(value.substr(0, by), i) || !ToInt64(value.substr(by + 1), j) || i < 1 ||
        j < 1) {
      return bad + "a size such as 50x50";
    }
    // Set together, only after both halves have passed.
    in.columns = i;
    in.rows = j;
    return "";
  }
  if (name == "--workdir") return NotEmpty(name, value, in.settingsFolder);
  // Parsed straight into the request, so a refused number may stay there; the error returned ends
  // the parse. --resample and --width work the same way.
  if (name == "--band") return ToInt(value, in.read.band) && in.read.band >= 1 ? "" : bad + "a band number";
  if (name == "--nodata") {
    return ToReal(value, x) ? (in.read.fill = static_cast<double>(x), "") : bad + "a number";
  }
  if (name == "--nodata-value") {
    return ToReal(value, x) ? (in.read.nodataValue = static_cast<double>(x), "") : bad + "a number";
  }
  if (name == "--resample") {
    return ToInt(value, in.read.resample) && in.read.resample >= 1 ? "" : bad + "a whole factor of 1 or more";
  }
  if (name == "--interval") {
    return ToReal(value, x) && x > 0 ? (o.levels.interval = x, "") : bad + "a positive step";
  }
  if (name == "--offset") return ToReal(value, x) ? (o.levels.offset = x, "") : bad + "a number";
  if (name == "--levels") {
    std::string item;
    if (!ParseLevelList(value, o.levels.list, item)) return name + ": '" + item + "' is not a number";
    return "";
  }
  if (name == "--count") {
    return ToInt(value, n) && n >= 1 && n <= kMaxPlannedLevels ? (o.levels.count = n, "")
                                                                : bad + "a count from 1 to " +
                                                                      std::to_string(kMaxPlannedLevels);
  }
  if (name == "--output") {
    // Refused here because these names go to OGR; the message points to the outputs that can be
    // written to standard output.
    if (value == "-") return "--output -: standard output takes --geojson -, --csv -, --svg - or --png -";
    if (value.empty()) return name + " needs a file";
    o.gis.push_back(value);
    return "";
  }
  if (name == "--driver") return NotEmpty(name, value, o.driver);
  if (name == "--geojson") return NotEmpty(name, value, o.geojson);
  if (name == "--csv") return NotEmpty(name, value, o.csv);
  if (name == "--svg") return NotEmpty(name, value, o.svg);
  if (name == "--png") return NotEmpty(name, value, o.png);
  if (name == "--attribute") return NotEmpty(name, value, o.attribute);
  if (name == "--amin") return NotEmpty(name, value, o.minAttribute);
  if (name == "--amax") return NotEmpty(name, value, o.maxAttribute);
  if (name == "--aspect") return ParseAspect(value, o.aspect) ? "" : bad + "auto, equal or geo";
  // Unlike the names above, an empty title is accepted.
  if (name == "--title") return o.title = value, "";
  if (name == "--width") {
    return ToInt(value, o.width) && o.width >= 16 && o.width <= 20000 ? "" : bad + "a width from 16 to 20000 pixels";
  }
  // Reached only when a table row that takes a value has no branch above.
  return "unknown option " + name;
}

// Has no way to report an error: a kNothing row without a branch here would be accepted and change
// nothing.
void TakeFlag(const std::string& name, ContourOptions& o) {
  if (name == "--help") o.help = true;
  else if (name == "--version") o.version = true;
  else if (name == "--quiet") o.quiet = true;
  else if (name == "--json") o.json = true;
  else if (name == "--strips") o.strips = true;
  else if (name == "--labels") o.labels = true;
  else if (name == "--3d") o.threeD = true;
  else if (name == "--polygons") o.polygons = true;
  else if (name == "--rfc7946") o.rfc7946 = true;
}

// What the words after the options say; the error, or empty.
std::string CheckWhole(const std::vector<std::string>& positional, ContourOptions& o) {
  // Interval and count are stored only when positive, and the list counts once it holds a level,
  // so each term is 1 exactly when that way was used.
  const int ways = (o.levels.interval ? 1 : 0) + (!o.levels.list.empty() ? 1 : 0) + (o.levels.count ? 1 : 0);
  if (ways > 1) return "--interval, --levels and --count are alternatives: give one";
  if (o.levels.offset && !o.levels.interval) return "--offset needs --interval: the levels lie at OFFSET + k * STEP";
  if (positional.empty()) return "no GRID given";
  if (positional.size() > 2) return "more than GRID and OUTPUT_BASE given";
  o.input.name = positional[0];
  if (positional.size() == 2) {
    // A second name such as out.gpkg joins the -o files; jb10 becomes the base of the level files.
    if (HasGisExtension(positional[1])) o.gis.push_back(positional[1]);
    else o.outputBase = positional[1];
  }
  int toStandardOutput = 0;
  for (const std::string* name : {&o.geojson, &o.csv, &o.svg, &o.png}) toStandardOutput += *name == "-" ? 1 : 0;
  if (toStandardOutput > 1) return "only one of --geojson, --csv, --svg and --png can be - (standard output)";
  // "-" has no extension, so as a second name it always lands in outputBase and is caught here.
  if (o.outputBase == "-") return "OUTPUT_BASE - : level files are not written to standard output";
  return "";
}

}  // namespace

bool HasGisExtension(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  // A slash after the last dot means the dot belongs to a folder: "data.gpkg/out" has no
  // extension.
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  // tolower is undefined for negative values other than EOF, which a plain char can hold for bytes
  // above 127; hence the cast.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : {"gpkg", "shp", "fgb", "geojson", "json", "csv", "kml", "gml"}) {
    if (extension == known) return true;
  }
  return false;
}

ContourOptionsParse ParseContourOptions(int argc, const char* const* argv) {
  ContourOptionsParse parse;
  ContourOptions& o = parse.options;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (int a = 1; a < argc && parse.error.empty(); ++a) {
    std::string word = argv[a];
    // A lone "-" is a positional word, which is how GRID can name standard input. After "--" even
    // words with a leading dash are taken as names.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    // Split at the first equals sign, so --title=a=b sets the title "a=b", and --title= gives an
    // empty value, not a missing one.
    const std::size_t equals = word.find('=');
    const bool inlineValue = equals != std::string::npos;
    if (inlineValue) {
      value = word.substr(equals + 1);
      word = word.substr(0, equals);
    }
    const OptionName* option = Find(word);
    if (!option) {
      parse.error = Unknown(word);
    } else if (option->takes == Takes::kNothing) {
      if (inlineValue) parse.error = word + " takes no value";
      else if (std::string(option->name) == "--show-form")
        parse.error = "--show-form is gone: isocontour contours in-process and shows no isoliner screen";
      else TakeFlag(option->name, o);
    } else if (inlineValue) {
      parse.error = TakeValue(option->name, value, o);
    } else if (a + 1 >= argc) {
      parse.error = word + " needs a value";
    } else {
      // The next word is the value whatever it looks like, so "--offset -5" needs no equals sign.
      // The increment keeps the loop from reading it again as a word of its own.
      parse.error = TakeValue(option->name, argv[++a], o);
      // -fl 300 500 700: every number up to the next option or word.
      while (option->takes == Takes::kValues && parse.error.empty() && a + 1 < argc && IsNumber(argv[a + 1])) {
        parse.error = TakeValue(option->name, argv[++a], o);
      }
    }
  }
  // With --help or --version a missing GRID is no error, but an error found during the walk is
  // still reported.
  if (parse.error.empty() && !o.help && !o.version) parse.error = CheckWhole(positional, o);
  return parse;
}
