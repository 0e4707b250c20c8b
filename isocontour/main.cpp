// isocontour: contours a grid file in one command. The grid is read into
// memory, the levels made as isoliner makes them, the contour engine run
// in-process, and every output written whole or not at all.
#include <glob.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <memory>
#include <string>

#include "contour/bands.h"
#include "contour/engine.h"
#include "isocontour/input.h"
#include "isocontour/options.h"
#include "isocontour/outputs.h"
#include "isocontour/report.h"
#include "version.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Level files are written this many at a time, each an open temporary with
// its buffer: well within the 128 temporaries the signal handlers know of.
constexpr int kLevelFilesAtOnce = 48;
constexpr auto kProgressEvery = std::chrono::milliseconds(200);

// Names from the command line and the files are shown escaped: no control
// code of them reaches the terminal.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 32 || c == 127) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Complain(const std::string& text) { std::fprintf(stderr, "isocontour: %s\n", Printable(text).c_str()); }

// The signals that end the program: while the engine runs, its calls see
// the flag and stop it, and the program ends from main with its outputs'
// temporaries gone; anywhere else the handler removes them and ends it.
// While OGR datasets are open their files lie in folders of the driver's
// making that no handler can clear safely: from their opening to their
// last close every such signal is only noted, and the run ends itself at
// its next step, through the outputs' own cleanup.
volatile sig_atomic_t gStopSignal = 0;
std::atomic<bool> gEngineRunning{false};
std::atomic<bool> gStopsHeld{false};

extern "C" void OnStopSignal(int signal) {
  if (gStopSignal == 0 && gEngineRunning.load()) {
    gStopSignal = signal;
    return;
  }
  if (gStopsHeld.load()) {
    if (gStopSignal == 0) gStopSignal = signal;
    return;
  }
  RemoveTemporaries();
  _exit(128 + signal);
}

bool StopAsked() { return gStopSignal != 0; }

// Holds the stop signals for its life (when asked to); a signal noted
// meanwhile is gStopSignal, for the caller to end on.
class StopsHeld {
 public:
  explicit StopsHeld(bool hold) : held_(hold) {
    if (held_) gStopsHeld = true;
  }
  ~StopsHeld() {
    if (held_) gStopsHeld = false;
  }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

 private:
  bool held_;
};

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  // A write past the file size limit then fails with EFBIG, and the output
  // that hit it says so, its temporary removed.
  signal(SIGXFSZ, SIG_IGN);
}

// The progress line on a terminal: redrawn in place, cleared at the end. A
// phase may be run in parts (the level files' batches), each a pass of the
// engine with its own count of units.
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown) {}
  ~Progress() { Clear(); }

  void Levels(std::size_t levels) { levels_ = levels; }

  void Phase(const char* what) {
    phase_ = what;
    start_ = std::chrono::steady_clock::now();
    last_ = start_;
    part_ = 0;
    parts_ = 1;
  }
  // Part part (from 0) of parts begins: a chance to draw between passes.
  void Part(std::size_t part, std::size_t parts) {
    part_ = part;
    parts_ = std::max<std::size_t>(1, parts);
    Show(0, 1);
  }
  void Show(std::int64_t done, std::int64_t total) {
    if (!shown_ || total <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kProgressEvery) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double share = (static_cast<double>(part_) + static_cast<double>(done) / static_cast<double>(total)) /
                         static_cast<double>(parts_);
    char line[200];
    int n = std::snprintf(line, sizeof line, "\r%s: %.0f %% done, ", phase_, 100 * share);
    std::string text(line, static_cast<std::size_t>(std::max(0, n)));
    if (levels_ > 0) {
      n = std::snprintf(line, sizeof line, "%zu level%s, ", levels_, levels_ == 1 ? "" : "s");
      text.append(line, static_cast<std::size_t>(std::max(0, n)));
    }
    n = std::snprintf(line, sizeof line, "%.1f s, ", elapsed);
    text.append(line, static_cast<std::size_t>(std::max(0, n)));
    if (done >= total && part_ + 1 == parts_) {
      text += "the outputs being written ";
    } else if (share > 0.02) {
      std::snprintf(line, sizeof line, "about %.1f s left ", elapsed * (1 - share) / share);
      text += line;
    } else {
      text += "time left not yet known ";
    }
    width_ = std::max(width_, text.size());
    std::fputs(text.c_str(), stderr);
    drawn_ = true;
  }
  void Clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    drawn_ = false;
  }

 private:
  bool shown_;
  std::size_t levels_;
  const char* phase_ = "";
  std::chrono::steady_clock::time_point start_, last_;
  std::size_t part_ = 0;
  std::size_t parts_ = 1;
  std::size_t width_ = 0;
  bool drawn_ = false;
};

bool KeepGoing(void* context, std::int64_t done, std::int64_t total) {
  static_cast<Progress*>(context)->Show(done, total);
  return gStopSignal == 0;
}

void ReadSoFar(void* context, std::int64_t done, std::int64_t total) {
  static_cast<Progress*>(context)->Show(done, total);
}

std::string Stem(const std::string& path) {
  if (path == "-") return "Level";
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "Level" : name;
}

// A base whose name ends in a digit is kept apart from the level number
// (jb10 gives jb10_01.DAT, not jb1001.DAT).
std::string LevelFilePrefix(const std::string& base) {
  return !base.empty() && base.back() >= '0' && base.back() <= '9' ? base + "_" : base;
}

// The file of level number (from 1) among total: at least two digits.
std::string LevelFileName(const std::string& prefix, std::size_t number, std::size_t total) {
  const std::string digits = std::to_string(number);
  const std::size_t width = std::max<std::size_t>(2, std::to_string(total).size());
  return prefix + std::string(width - std::min(width, digits.size()), '0') + digits + ".DAT";
}

// Level files of prefix that this run does not write: an earlier run's.
std::vector<std::string> EarlierLevelFiles(const std::string& prefix, const std::vector<std::string>& ours) {
  std::string pattern;
  for (char c : prefix) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
    pattern += c;
  }
  std::vector<std::string> names;
  glob_t found{};
  if (glob((pattern + "[0-9][0-9]*.DAT").c_str(), 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) {
      const std::string name = found.gl_pathv[i];
      const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - 4);
      if (number.find_first_not_of("0123456789") != std::string::npos) continue;
      if (std::find(ours.begin(), ours.end(), name) == ours.end()) names.push_back(name);
    }
  }
  globfree(&found);
  return names;
}

std::string Named(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 5;
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < kShown; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > kShown) out += " and " + std::to_string(names.size() - kShown) + " more";
  return out;
}

const char* EndText(EngineEnd end) {
  switch (end) {
    case EngineEnd::kWhole: return "done";
    case EngineEnd::kSinkFailed: return "an output failed";
    case EngineEnd::kStopped: return "stopped";
    case EngineEnd::kNoMemory: return "not enough memory for the contour run";
  }
  return "failed";
}

// One batch of level files: the engine's text for each level appended to
// its file.
struct LevelTextTarget {
  OutputFile* files = nullptr;
  std::size_t* bytes = nullptr;
  int failed = -1;  // the file a write failed on
};

bool AppendLevelText(void* context, int level, const char* text, std::size_t size) {
  auto* target = static_cast<LevelTextTarget*>(context);
  target->bytes[level] += size;
  if (!target->files[level].Write(text, size)) {
    target->failed = level;
    return false;
  }
  return gStopSignal == 0;
}

// The level files, kLevelFilesAtOnce at a time; false with the problem
// added to summary.
bool WriteLevelFiles(const Grid& grid, const LevelPlan& plan, const std::vector<std::string>& names,
                     Progress& progress, Summary& summary) {
  constexpr std::size_t kFirstLineBytes = 18;
  constexpr std::size_t kSegmentLineBytes = 70;  // four fields of 16 and a blank each, CR LF
  const std::size_t total = plan.levels.size();
  const std::size_t batches = (total + kLevelFilesAtOnce - 1) / kLevelFilesAtOnce;
  for (std::size_t first = 0; first < total; first += kLevelFilesAtOnce) {
    const std::size_t count = std::min<std::size_t>(kLevelFilesAtOnce, total - first);
    progress.Part(first / kLevelFilesAtOnce, batches);
    std::vector<OutputFile> files(count);
    std::vector<std::size_t> bytes(count, 0);
    std::string error;
    for (std::size_t k = 0; k < count; ++k) {
      char line[kFirstLineBytes];
      LevelFileFirstLine(plan.levels[first + k], line);
      if (!files[k].Open(names[first + k], error) || !files[k].Write(line, sizeof line)) {
        summary.problems.push_back(error.empty() ? "cannot write " + names[first + k] : error);
        return false;
      }
    }
    LevelTextTarget target{files.data(), bytes.data()};
    const EngineCalls calls{&progress, KeepGoing};
    gEngineRunning = true;
    const EngineEnd end = ContourLevelText(grid.frame, grid.z.data(), plan.levels.data() + first,
                                           static_cast<int>(count), 0, {&target, AppendLevelText}, calls);
    gEngineRunning = false;
    if (gStopSignal != 0) return false;
    if (end != EngineEnd::kWhole) {
      // None of the batch is whole: the failed file's Commit says why, the
      // rest go with their temporaries.
      if (target.failed >= 0 && !files[static_cast<std::size_t>(target.failed)].Commit(error)) {
        summary.problems.push_back(error);
      } else {
        summary.problems.push_back(std::string("level files: ") + EndText(end));
      }
      return false;
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (!files[k].Commit(error)) {
        summary.problems.push_back(error);
        return false;
      }
      summary.levelFiles.push_back({plan.levels[first + k], names[first + k], bytes[k] / kSegmentLineBytes});
    }
  }
  return true;
}

// The engine's line and band calls into the outputs, stopped by a signal.
struct StoppableSinks {
  LineSink lines;
  BandSink bands;
  std::size_t lineCount = 0;
  std::size_t polygonCount = 0;
};

bool TakeLine(void* context, int level, const double* x, const double* y, std::size_t points, bool closed) {
  auto* sinks = static_cast<StoppableSinks*>(context);
  ++sinks->lineCount;
  return sinks->lines.take(sinks->lines.context, level, x, y, points, closed) && gStopSignal == 0;
}

bool TakeBand(void* context, int band, const BandPolygon& polygon) {
  auto* sinks = static_cast<StoppableSinks*>(context);
  ++sinks->polygonCount;
  return sinks->bands.take(sinks->bands.context, band, polygon) && gStopSignal == 0;
}

OutputOptions GisOptions(const ContourOptions& options, const CrsInfo& crs) {
  OutputOptions out;
  if (!options.geojson.empty()) out.geojson.push_back(options.geojson);
  if (!options.csv.empty()) out.csv.push_back(options.csv);
  for (const std::string& name : options.gis) out.vectors.push_back({name, options.driver});
  out.levelAttribute = options.attribute;
  out.minAttribute = options.minAttribute;
  out.maxAttribute = options.maxAttribute;
  out.threeD = options.threeD;
  out.polygons = options.polygons;
  out.rfc7946 = options.rfc7946;
  out.crs = crs;
  return out;
}

MapOptions MapOutputOptions(const ContourOptions& options) {
  MapOptions map;
  map.svg = options.svg;
  map.png = options.png;
  map.aspect = options.aspect == MapAspect::kEqual ? PlotAspect::kEqual
               : options.aspect == MapAspect::kGeo ? PlotAspect::kGeo
                                                   : PlotAspect::kAuto;
  map.width = options.width;
  map.title = options.title;
  map.labels = options.labels;
  return map;
}

// The lines (or bands) for the GIS outputs and the map; false with the
// problem added to summary.
bool WriteLinesAndMap(const ContourOptions& options, const Input& input, const LevelPlan& plan, Progress& progress,
                      Summary& summary) {
  const Grid& grid = input.grid;
  const bool map = !options.svg.empty() || !options.png.empty();
  MapContent content(plan.levels);
  {
    // Declared before the outputs: released only once every OGR folder is
    // gone or put in place.
    const StopsHeld held(!options.gis.empty());
    LineOutputs outputs;
    std::string error;
    OutputOptions gis = GisOptions(options, grid.crs);
    gis.stopped = StopAsked;
    if (!outputs.Open(gis, error)) {
      summary.problems.push_back(error);
      return false;
    }
    if (gStopSignal != 0) return false;
    OutputSinks targets;
    targets.outputs = outputs.Empty() ? nullptr : &outputs;
    targets.map = map ? &content : nullptr;
    targets.levels = plan.levels.data();
    targets.levelCount = static_cast<int>(plan.levels.size());
    targets.minimum = input.minimum;
    targets.maximum = input.maximum;
    StoppableSinks sinks{LinesTo(targets), BandsTo(targets)};
    const EngineCalls calls{&progress, KeepGoing};
    const int count = static_cast<int>(plan.levels.size());
    gEngineRunning = true;
    EngineEnd end = EngineEnd::kWhole;
    if (options.polygons) {
      progress.Phase("band polygons");
      end = ContourBands(grid.frame, grid.z.data(), plan.levels.data(), count, 0, {&sinks, TakeBand}, calls);
    }
    // The map draws the lines over the bands; GIS outputs take one or the other.
    if (end == EngineEnd::kWhole && (!options.polygons || map)) {
      progress.Phase("lines");
      if (options.polygons) targets.outputs = nullptr;
      end = ContourLines(grid.frame, grid.z.data(), plan.levels.data(), count, 0, {&sinks, TakeLine}, calls);
    }
    gEngineRunning = false;
    progress.Clear();
    summary.lines = sinks.lineCount;
    summary.polygons = sinks.polygonCount;
    if (gStopSignal != 0) return false;
    if (end != EngineEnd::kWhole) {
      summary.problems.push_back(end == EngineEnd::kSinkFailed && !outputs.error().empty() ? outputs.error()
                                                                                           : EndText(end));
      return false;
    }
    if (!outputs.Empty() && !outputs.Finish(summary.written, error)) {
      if (gStopSignal == 0) summary.problems.push_back(error);
      return false;
    }
  }
  // A signal held through the GIS outputs ends the run here; from now on
  // the handler ends it at once.
  if (gStopSignal != 0) return false;
  std::string error;
  if (map && !WriteMap(MapOutputOptions(options), MapAxes(grid.frame, grid.crs), content, summary.written,
                       summary.problems, error)) {
    summary.problems.push_back(error);
    return false;
  }
  return true;
}

// The outputs named on the command line, standard output aside.
std::vector<std::string> NamedOutputs(const ContourOptions& options) {
  std::vector<std::string> names = options.gis;
  for (const std::string* name : {&options.geojson, &options.csv, &options.svg, &options.png}) {
    if (!name->empty()) names.push_back(*name);
  }
  return names;
}

int Finish(const ContourOptions& options, const Summary& summary, bool toStandardError) {
  for (const std::string& problem : summary.problems) Complain(problem);
  for (const std::string& warning : summary.warnings) Complain("warning: " + warning);
  FILE* out = toStandardError ? stderr : stdout;
  if (options.json) {
    std::fputs(SummaryJson(summary).c_str(), out);
  } else if (!options.quiet) {
    std::fputs(SummaryText(summary).c_str(), out);
  }
  if (std::fflush(out) != 0 && summary.exitCode == 0) {
    Complain("cannot write the summary");
    return kExitFailed;
  }
  return summary.exitCode;
}

int Contour(const ContourOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> named = NamedOutputs(options);
  const bool levelFiles = !options.outputBase.empty() || named.empty();
  const std::string prefix = LevelFilePrefix(options.outputBase.empty() ? Stem(options.input.name)
                                                                        : options.outputBase);
  // The folders and the names, before the grid is read.
  std::string error;
  std::vector<std::string> early = named;
  if (levelFiles) early.push_back(LevelFileName(prefix, 1, 1));
  if (!CheckOutputs(early, {options.input.name}, error)) {
    Complain(error);
    return kExitUsage;
  }
  if (!CheckLineOutputs(GisOptions(options, CrsInfo{}), error)) {
    Complain(error);
    return kExitUsage;
  }
  Progress progress(!options.quiet && isatty(STDERR_FILENO) == 1);
  InputRequest request = options.input;
  request.progressContext = &progress;
  request.progress = ReadSoFar;
  progress.Phase("reading");
  Input input;
  const bool loaded = LoadInput(request, input, error);
  progress.Clear();
  if (!loaded) {
    Complain(error);
    return kExitUsage;
  }
  const LevelPlan plan = PlanLevels(options.levels, input.minimum, input.maximum);
  if (!plan.error.empty()) {
    Complain(plan.error);
    return kExitUsage;
  }
  // Bands lie between distinct levels: a step below what a stored value
  // tells apart makes two levels one.
  if (options.polygons && std::adjacent_find(plan.levels.begin(), plan.levels.end(), std::greater_equal<>()) !=
                              plan.levels.end()) {
    Complain("-p: the levels are not distinct once stored (" + plan.how + "); give a larger step");
    return kExitUsage;
  }
  Summary summary;
  summary.input = &input;
  summary.plan = &plan;
  if (options.strips) summary.notes.push_back("--strips is no longer needed: every run is at full resolution");
  if (plan.levels.empty()) {
    summary.warnings.push_back(input.ranged ? "no level lies within the data range: nothing to contour"
                                            : "no node has data: nothing to contour");
  } else if (input.ranged && (plan.levels.back() < input.minimum || plan.levels.front() > input.maximum)) {
    summary.warnings.push_back("no level reaches the grid's values");
  }
  std::vector<std::string> levelNames;
  if (levelFiles) {
    for (std::size_t n = 1; n <= plan.levels.size(); ++n) {
      levelNames.push_back(LevelFileName(prefix, n, plan.levels.size()));
    }
    const std::vector<std::string> earlier = EarlierLevelFiles(prefix, levelNames);
    if (!earlier.empty()) {
      summary.warnings.push_back("level files of an earlier run are left as they were: " + Named(earlier));
    }
  }
  std::vector<std::string> all = named;
  all.insert(all.end(), levelNames.begin(), levelNames.end());
  if (!CheckOutputs(all, input.files, error)) {
    Complain(error);
    return kExitUsage;
  }
  const bool toStandardOutput =
      options.geojson == "-" || options.csv == "-" || options.svg == "-" || options.png == "-";
  progress.Levels(plan.levels.size());
  bool ok = true;
  if (levelFiles && !plan.levels.empty()) {
    progress.Phase("level files");
    ok = WriteLevelFiles(input.grid, plan, levelNames, progress, summary);
    progress.Clear();
  }
  if (ok && !named.empty()) ok = WriteLinesAndMap(options, input, plan, progress, summary);
  if (gStopSignal != 0) {
    // Every temporary goes with its OutputFile; the end the shells expect.
    return 128 + gStopSignal;
  }
  summary.exitCode = ok ? 0 : kExitFailed;
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return Finish(options, summary, toStandardOutput);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, which librsvg draws the plot's text through, keeps its caches
// for the life of the process by design; LeakSanitizer would call them leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  CatchStopSignals();
  const ContourOptionsParse parsed = ParseContourOptions(argc, argv);
  if (!parsed.error.empty()) {
    Complain(parsed.error);
    std::fputs("Try 'isocontour --help'.\n", stderr);
    return kExitUsage;
  }
  if (parsed.options.help) {
    std::fputs(kContourUsage, stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::printf("isocontour %s\n", kProjectVersion);
    return 0;
  }
  return Contour(parsed.options);
}
