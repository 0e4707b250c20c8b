// isocontour: contours a grid file in one command through the real
// isoliner, run under a host segment of its own with its form answered.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "isocontour/exports.h"
#include "isocontour/input.h"
#include "isocontour/job.h"
#include "isocontour/options.h"
#include "isocontour/report.h"
#include "isohost/child.h"
#include "isohost/registration.h"
#include "version.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Names from the command line and the files are shown escaped: no byte of
// them reaches the terminal as a control code.
void Complain(const std::string& text) { std::fprintf(stderr, "isocontour: %s\n", Printable(text).c_str()); }

// The folder this program lies in, where isoliner lies beside it.
std::string OwnFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self = length > 0 ? std::string(path, static_cast<std::size_t>(length)) : ".";
  return self.substr(0, self.find_last_of('/'));
}

std::string Stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "Level" : name;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The node-line grid's name in the working folder: never the input itself.
std::string GridFileName(const ContourOptions& options, const std::string& base) {
  std::string stem = Stem(base);
  while (stem.size() > 1 && stem.back() == '-') stem.pop_back();
  std::string name = stem + "-grid.dat";
  const std::string folder = options.workdir == "." ? "" : options.workdir + "/";
  if (SameFile(folder + name, options.grid)) name = stem + "-isocontour-grid.dat";
  // isoliner's Input file holds 80 characters.
  return name.size() <= 80 ? name : "isocontour-grid.dat";
}

// The grid in strips of at most kMaxColumns columns, neighbours sharing
// their edge column, so that together they hold every cell once; the grid
// whole when it fits or strips are not asked for.
std::vector<Grid> Strips(const Grid& grid, bool strips) {
  if (!strips || grid.columns <= kMaxColumns) return {grid};
  std::vector<Grid> pieces;
  for (int first = 0; first < grid.columns - 1; first += kMaxColumns - 1) {
    Grid piece;
    piece.columns = std::min(kMaxColumns, grid.columns - first);
    piece.rows = grid.rows;
    piece.x0 = grid.x0 + first * grid.dx;
    piece.y0 = grid.y0;
    piece.dx = grid.dx;
    piece.dy = grid.dy;
    for (int j = 0; j < grid.rows; ++j) {
      const auto row = grid.z.begin() + static_cast<std::ptrdiff_t>(j) * grid.columns + first;
      piece.z.insert(piece.z.end(), row, row + piece.columns);
    }
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// The exports asked for, from the level files written; false when one failed.
bool WriteExports(const ContourOptions& options, const JobResult& job, const std::string& crs,
                  std::vector<std::string>& written, std::vector<std::string>& problems) {
  std::vector<std::string> files;
  for (const LevelResult& level : job.levels) files.push_back(level.file);
  bool ok = true;
  if (!options.geojson.empty() || !options.csv.empty()) {
    std::vector<LevelLines> levels(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string error;
      if (!ReadLevelLines(files[i], levels[i], error)) {
        problems.push_back(error);
        ok = false;
      }
    }
    std::string error;
    if (!options.geojson.empty()) {
      if (WriteGeoJson(options.geojson, levels, crs, error)) written.push_back(options.geojson);
      else problems.push_back(error), ok = false;
    }
    if (!options.csv.empty()) {
      if (WriteCsv(options.csv, levels, error)) written.push_back(options.csv);
      else problems.push_back(error), ok = false;
    }
  }
  PlotOptions plot;
  plot.lineLabels = options.labels;
  if (!options.svg.empty()) {
    if (WriteSvg(options.svg, job.registration, files, plot, problems)) written.push_back(options.svg);
    else ok = false;
  }
  if (!options.png.empty()) {
    if (WritePng(options.png, job.registration, files, plot, problems)) written.push_back(options.png);
    else ok = false;
  }
  return ok;
}

int Contour(const ContourOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  Input input;
  std::string error;
  if (!LoadInput(options, input, error)) {
    Complain(error);
    return kExitUsage;
  }
  const LevelPlan plan = PlanLevels(options.levels, input.minimum, input.maximum);
  Summary summary;
  summary.fill = options.read.fill.value_or(0);
  if (plan.levels.empty()) {
    summary.warnings.push_back("no level lies within the data range: nothing to contour");
  } else if (input.ranged && (plan.levels.back() < input.minimum || plan.levels.front() > input.maximum)) {
    summary.warnings.push_back("no level reaches the grid's values");
  }
  JobOptions job;
  job.workdir = options.workdir;
  job.outputBase = options.outputBase.empty() ? Stem(options.grid) : options.outputBase;
  const std::size_t slash = job.outputBase.find_last_of('/');
  const std::string outputFolder = slash == std::string::npos ? "." : job.outputBase.substr(0, slash + 1);
  struct stat folderStatus {};
  if (stat(outputFolder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
    Complain("no folder " + outputFolder + " for the level files " + job.outputBase + "01.DAT ...");
    return kExitUsage;
  }
  job.isoliner = OwnFolder() + "/isoliner";
  job.showForm = options.showForm;

  BlockHostSignals();  // from here no signal ends isocontour before the settings file is back
  FolderLock lock;
  if (!lock.Take(options.workdir)) {
    Complain("stopped by a signal while waiting for the working folder");
    return kExitFailed;
  }
  for (const std::string& left : SettingsLeftAside(options.workdir)) {
    summary.warnings.push_back("a settings file moved aside by an isocontour that did not end: " + left +
                               " (rename it to $ISOL$.CFG if it is yours)");
  }
  JobResult result;
  result.ok = true;
  const std::vector<Grid> strips = input.asIs ? std::vector<Grid>{} : Strips(input.grid, options.strips);
  for (std::size_t k = 0; k < std::max<std::size_t>(1, strips.size()) && result.ok; ++k) {
    GridFile file = input.file;
    JobOptions piece = job;
    if (strips.size() > 1) piece.outputBase += "-s" + std::to_string(k + 1) + "-";
    if (!input.asIs) {
      const std::string name = GridFileName(options, piece.outputBase);
      const std::string path = (options.workdir == "." ? "" : options.workdir + "/") + name;
      summary.gridFiles.push_back(path);
      if (!WriteGridFile(strips[k], path, file, error)) {
        Complain(error);
        return kExitFailed;
      }
      file.path = path;
      file.inputFile = name;
    }
    if (plan.runs.empty()) continue;
    JobResult part = RunJob(file, plan, piece);
    result.ok = part.ok;
    result.registration = part.registration;
    result.levels.insert(result.levels.end(), part.levels.begin(), part.levels.end());
    result.problems.insert(result.problems.end(), part.problems.begin(), part.problems.end());
  }
  if (strips.size() > 1) {
    // The plot spans every strip: the data's own range in the default frame.
    result.registration = Registration{};
    summary.notes.push_back(std::to_string(strips.size()) + " strips of at most 202 columns, each sharing its " +
                            "last column with the next; level files named per strip");
  }
  bool ok = result.ok;
  if (ok && !plan.runs.empty()) ok = WriteExports(options, result, input.grid.crs, summary.others, result.problems);
  for (const std::string& problem : result.problems) Complain(problem);
  for (const std::string& warning : summary.warnings) Complain("warning: " + warning);
  summary.input = &input;
  summary.plan = &plan;
  summary.job = &result;
  summary.exitCode = ok ? 0 : kExitFailed;
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (options.json) {
    std::fputs(SummaryJson(summary).c_str(), stdout);
  } else if (!options.quiet) {
    std::fputs(SummaryText(summary).c_str(), stdout);
  }
  if (std::fflush(stdout) != 0 && ok) {
    Complain("cannot write the summary to standard output");
    return kExitFailed;
  }
  return summary.exitCode;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, which librsvg draws the plot's text through, keeps its caches
// for the life of the process by design; LeakSanitizer would call them leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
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
