// One isocontour job: the node-line grid and the settings file written in
// the working folder, isoliner run under a host segment once per level run,
// the level files given their names, and the user's settings file put back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "isocontour/grid.h"
#include "isocontour/levels.h"
#include "isohost/registration.h"

// The grid file as isoliner's settings name it.
struct GridFile {
  std::string path;       // as the caller names it (for messages)
  std::string inputFile;  // as isoliner opens it, from the working folder
  int dataColumn = 3;
  int skipLines = 0;
  int columns = 0;
  int rows = 0;
  long double x0 = 0;  // settings X0, Y0: one step before the first node
  long double y0 = 0;
  long double dx = 1;
  long double dy = 1;
};

struct JobOptions {
  std::string workdir = ".";        // isoliner's folder: grid, settings, temporary level files
  std::string outputBase = "Level";  // level files: outputBase + number + ".DAT", from the caller's folder
  std::string isoliner;              // the program's path
  bool showForm = false;             // copy isoliner's screen to standard output
};

struct LevelResult {
  long double level = 0;
  std::string file;
  std::size_t segments = 0;
  bool written = false;  // written and registered
};

struct JobResult {
  bool ok = false;  // every level file written and registered
  std::vector<LevelResult> levels;
  std::vector<std::string> problems;  // one line each: what went wrong, naming the file
  Registration registration;          // the last run's axes and frame
};

// Writes grid in the node-line form isoliner reads (CR LF, x y z at width 16
// in gridmaker's form, the value in column 3) to name, through a temporary
// file of its own renamed into place; the settings for it in file. False
// with error set when it cannot be written.
bool WriteGridFile(const Grid& grid, const std::string& name, GridFile& file, std::string& error);

// The 19 lines of the settings file for a run of file's grid.
std::string SettingsText(const GridFile& file, const std::string& outputFile, const LevelRun& run);

// The level file name of level number (from 1) among total levels.
std::string LevelFileName(const std::string& base, int number, int total);

// An exclusive lock on the working folder, held while it lives, so that two
// jobs in one folder take turns with its grid and settings files.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();
  // Waits for the lock, saying so once; false when a stop signal came in
  // the meantime (the host signals are blocked, so they wait pending).
  bool Take(const std::string& folder);

 private:
  int fd_ = -1;
};

// Settings files an earlier job moved aside in folder and never put back
// (it was killed by SIGKILL): their names.
std::vector<std::string> SettingsLeftAside(const std::string& folder);

// Runs every run of plan. Requires BlockHostSignals and the folder lock.
JobResult RunJob(const GridFile& file, const LevelPlan& plan, const JobOptions& options);
