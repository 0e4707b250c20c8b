// isoliner under isohost when its files fail: a full disk, a file size
// limit, a grid file that is missing, a folder, unreadable or cut short, an
// output folder that cannot be written, a settings file that cannot be
// saved. Each run is the scripted job `printf 'Y\r' | isohost`, and each
// check is what the user sees, the exit code and what is left on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/host_run.h"

namespace {

const std::string kWriteError = "File write error !";
const std::string kOpenError = "File open error !";
const std::string kReadError = "File read error !";

// 0.2 and -0.9 as the settings file keeps them, so that a saved file reads
// the same as the one written here.
const std::string kFifth = " 2.00000000000045E-0001";
const std::string kMinimum = "-8.99999999999636E-0001";

// The sample grid of gridmaker, ten levels from -0.9 to 0.9: the level
// files run from 14 KB to 53 KB, so some outgrow the 32 KiB write buffer
// during the rows and some are written only when closed.
std::string SampleSettings(const std::string& grid, const std::string& outputBase = "Out") {
  return SettingsFile({{kInputFileLine, grid},
                       {kOutputFileLine, outputBase},
                       {kDataColumnLine, "3"},
                       {kGridsILine, "50"},
                       {kGridsJLine, "50"},
                       {kDxLine, kFifth},
                       {kDyLine, kFifth},
                       {kMinimumLine, kMinimum},
                       {kIncrementLine, kFifth}});
}
const std::string kSampleSettings = SampleSettings("grid.dat");

std::string LevelName(int r) { return std::string("Out") + (r < 10 ? "0" : "") + std::to_string(r) + ".DAT"; }

// A folder holding the sample grid and its settings.
void PrepareSample(const TempDir& dir) {
  ASSERT_EQ(RunScript(dir.Path(), Quoted(BinPath("gridmaker")) + " > grid.dat"), 0);
  dir.Write("$ISOL$.CFG", kSampleSettings);
}

// The level files of a complete run of the sample, by name.
const std::map<std::string, std::string>& CompleteSample() {
  static const std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> made;
    TempDir dir;
    PrepareSample(dir);
    const HostRun run = RunUnderHost(dir);
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    for (int r = 1; r <= 10; ++r) made[LevelName(r)] = dir.Read(LevelName(r));
    return made;
  }();
  return files;
}

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Every level file in folder that is a regular file holds whole lines only,
// and no more than the complete run's file begins with.
void ExpectWholeLinesOfTheCompleteRun(const std::string& folder) {
  for (const auto& [name, complete] : CompleteSample()) {
    SCOPED_TRACE(name);
    if (!IsRegularFile(folder + "/" + name)) continue;
    const std::string kept = ReadAll(folder + "/" + name);
    EXPECT_EQ(LevelFileDamage(kept), "");
    EXPECT_EQ(complete.compare(0, kept.size(), kept), 0) << "not the beginning of the complete file";
  }
}

// The run ended after showing message on row 23, with exit code 0, and
// registered nothing; the segment is gone.
void ExpectMessageAndNothingRegistered(const HostRun& run, const std::string& message) {
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(run.Row(23), message);
  EXPECT_TRUE(run.Registered().empty());
  EXPECT_TRUE(run.segmentRemoved);
}

// ---------------------------------------------------------------------------
// A full disk while the level files are written.

struct FullDiskCase {
  const char* what;
  bool fullFileSystem;  // the level files on a file system full before the run
  const char* rows;     // GridsJ
  std::string childPrefix;
  int exitCode;
  std::string message;  // the end of the output after the console is shut down, or row 23
  long largestFile;     // no level file grows beyond this many bytes (0: any size)
};

// Fills the file system that holds folder up to its last byte.
void FillUp(const std::string& folder) {
  const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);
}

TEST(FaultFullDisk, LevelFilesKeepWholeLinesAndNothingIsRegistered) {
  const FullDiskCase cases[] = {
      // With 10 rows every level file (at most 11 KB) stays in its buffer
      // until it is closed: the close is tested at once, a run-time error stop.
      {"level files within their buffers on a full file system", true, "10", "", 101, "Runtime error 101 at ", 0},
      // Out05.DAT (53 KB) outgrows its buffer in the middle of the rows.
      {"level files outgrowing their buffers on a full file system", true, "50", "", 0, kWriteError, 0},
      // Room for 20480 bytes a file: the larger files fail part-way through a
      // write of their buffer.
      {"a file size limit of 20480 bytes", false, "50", "trap '' XFSZ; ulimit -f 40", 0, kWriteError, 20480},
  };
  bool skipped = false;
  for (const FullDiskCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareSample(dir);
    std::string outputBase = "Out";
    std::unique_ptr<SmallFileSystem> full;
    if (c.fullFileSystem) {
      full = std::make_unique<SmallFileSystem>(dir / "full", "64k");
      if (!full->Mounted()) {
        skipped = true;
        continue;
      }
      FillUp(dir / "full");
      outputBase = "full/Out";
    }
    const std::string settings = SettingsFile({{kInputFileLine, "grid.dat"},
                                               {kOutputFileLine, outputBase},
                                               {kDataColumnLine, "3"},
                                               {kGridsILine, "50"},
                                               {kGridsJLine, c.rows},
                                               {kDxLine, kFifth},
                                               {kDyLine, kFifth},
                                               {kMinimumLine, kMinimum},
                                               {kIncrementLine, kFifth}});
    dir.Write("$ISOL$.CFG", settings);
    const HostRun run = RunUnderHost(dir, AfterShell(c.childPrefix));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
    if (c.exitCode == 0) {
      EXPECT_EQ(run.Row(23), c.message);
    } else {
      EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    EXPECT_TRUE(run.Registered().empty());
    EXPECT_TRUE(run.segmentRemoved);
    EXPECT_EQ(dir.Read("$ISOL$.CFG"), settings) << "the settings are saved before the run";
    const std::string levelFolder = c.fullFileSystem ? dir / "full" : dir.Path();
    for (int r = 1; r <= 10; ++r) EXPECT_TRUE(IsRegularFile(levelFolder + "/" + LevelName(r))) << LevelName(r);
    ExpectWholeLinesOfTheCompleteRun(levelFolder);
    for (int r = 1; r <= 10 && c.largestFile > 0; ++r) {
      EXPECT_LE(dir.Read(LevelName(r)).size(), static_cast<std::size_t>(c.largestFile)) << LevelName(r);
    }
  }
  if (skipped) GTEST_SKIP() << "the full file system's cases need the right to mount a tmpfs";
}

std::string ReadPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FaultFullDisk, AFullFileSystemKeepsWholeLines) {
  TempDir dir;
  PrepareSample(dir);
  const std::string small = dir / "small";
  const SmallFileSystem fileSystem(small, "64k");
  if (!fileSystem.Mounted()) GTEST_SKIP() << "no right to mount a tmpfs here";
  // The grid stays outside; the settings and the level files go to the tmpfs.
  const std::string settings = SampleSettings(dir / "grid.dat");
  std::ofstream(small + "/$ISOL$.CFG", std::ios::binary) << settings;
  HostSetup setup;
  setup.workDir = small;
  const HostRun run = RunUnderHost(dir, setup);
  ExpectMessageAndNothingRegistered(run, kWriteError);
  EXPECT_EQ(ReadPath(small + "/$ISOL$.CFG"), settings);
  std::size_t total = 0;
  for (int r = 1; r <= 10; ++r) {
    SCOPED_TRACE(LevelName(r));
    ASSERT_TRUE(IsRegularFile(small + "/" + LevelName(r)));
    const std::string kept = ReadPath(small + "/" + LevelName(r));
    total += kept.size();
    EXPECT_EQ(LevelFileDamage(kept), "");
    const std::string& complete = CompleteSample().at(LevelName(r));
    EXPECT_EQ(complete.compare(0, kept.size(), kept), 0);
  }
  EXPECT_LE(total, 64u * 1024u);
}

// ---------------------------------------------------------------------------
// Files that cannot be opened: "File open error !", nothing registered, no
// file touched but the level files: every one is created, and those made
// before the failure hold their first line.

struct OpenCase {
  const char* what;
  std::function<void(const TempDir&)> spoil;
  std::string settings;
  std::map<std::string, std::string> levelFiles;  // left behind, with what they hold
};

std::map<std::string, std::string> EmptyLevelFiles() {
  std::map<std::string, std::string> files;
  for (int r = 1; r <= 10; ++r) files[LevelName(r)] = "";
  return files;
}

TEST(FaultOpen, EveryFailureToOpenIsReportedAndRegistersNothing) {
  std::map<std::string, std::string> beforeAFolder = EmptyLevelFiles();
  beforeAFolder.erase("Out03.DAT");
  beforeAFolder["Out01.DAT"] = "-9.0000000E-0001\r\n";
  beforeAFolder["Out02.DAT"] = "-7.0000000E-0001\r\n";
  const OpenCase cases[] = {
      {"no grid file", [](const TempDir& d) { unlink((d / "grid.dat").c_str()); }, kSampleSettings,
       EmptyLevelFiles()},
      {"a folder in place of the grid file",
       [](const TempDir& d) {
         unlink((d / "grid.dat").c_str());
         mkdir((d / "grid.dat").c_str(), 0755);
       },
       kSampleSettings, EmptyLevelFiles()},
      {"an output folder under a regular file", [](const TempDir& d) { d.Write("file.txt", "kept\r\n"); },
       SettingsFile({{kInputFileLine, "grid.dat"}, {kOutputFileLine, "file.txt/Out"}, {kDataColumnLine, "3"}}),
       {}},
      {"an output folder that does not exist", [](const TempDir&) {},
       SettingsFile({{kInputFileLine, "grid.dat"}, {kOutputFileLine, "missing/Out"}, {kDataColumnLine, "3"}}),
       {}},
      {"a level file name taken by a folder", [](const TempDir& d) { mkdir((d / "Out03.DAT").c_str(), 0755); },
       kSampleSettings, beforeAFolder},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareSample(dir);
    dir.Write("$ISOL$.CFG", c.settings);
    c.spoil(dir);
    const std::set<std::string> before = dir.Names();
    const std::string grid = dir.Read("grid.dat");
    const HostRun run = RunUnderHost(dir);
    ExpectMessageAndNothingRegistered(run, kOpenError);
    EXPECT_EQ(dir.Read("$ISOL$.CFG"), c.settings);
    EXPECT_EQ(dir.Read("grid.dat"), grid);
    if (before.count("file.txt")) {
      EXPECT_EQ(dir.Read("file.txt"), "kept\r\n");
    }
    std::set<std::string> after = before;
    for (const auto& [name, text] : c.levelFiles) {
      after.insert(name);
      EXPECT_TRUE(IsRegularFile(dir / name)) << name;
      EXPECT_EQ(dir.Read(name), text) << name;
    }
    EXPECT_EQ(dir.Names(), after);
  }
}

// As root every file is readable: the whole job runs as the user nobody, to
// whom the grid file is closed.
TEST(FaultOpen, AnUnreadableGridFile) {
  TempDir dir;
  PrepareSample(dir);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "$ISOL$.CFG").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "grid.dat").c_str(), 0), 0);
  const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (RunScript(dir.Path(), asNobody + "test ! -r grid.dat") != 0) GTEST_SKIP() << "cannot run as nobody here";
  // Copies of the programs in a folder the user nobody can reach: the build
  // folder may lie in a private one (a checkout in root's home folder).
  TempDir programs;
  ASSERT_EQ(chmod(programs.Path().c_str(), 0755), 0);
  ASSERT_EQ(RunScript(programs.Path(), "cp " + Quoted(BinPath("isohost")) + " " + Quoted(BinPath("isoliner")) + " ."), 0);
  HostSetup setup;
  setup.hostCommand = asNobody;
  setup.isohost = programs / "isohost";
  const HostRun run = RunUnderHost(dir, setup);
  ExpectMessageAndNothingRegistered(run, kOpenError);
  EXPECT_EQ(dir.Read("$ISOL$.CFG"), kSampleSettings);
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(dir.Read(LevelName(r)), "") << LevelName(r);
}

// A level file that is the grid file, by its name or through a link: the
// run is refused before any level file is created or emptied, so that the
// grid is not destroyed before it is read.
TEST(FaultOpen, ALevelFileThatIsTheGridIsRefusedBeforeAnyFileIsMade) {
  const std::string kSameFile = "Output file is the input file !";
  struct Case {
    const char* what;
    std::string inputFile;
    std::string outputBase;
    std::function<void(const TempDir&)> link;  // made after the grid is in grid.dat
  };
  const auto rename = [](const std::string& to) {
    return [to](const TempDir& d) { ASSERT_EQ(std::rename((d / "grid.dat").c_str(), (d / to).c_str()), 0); };
  };
  const Case cases[] = {
      {"the grid named as level file 1", "Out01.DAT", "Out", rename("Out01.DAT")},
      {"the same name through ./", "Out01.DAT", "./Out", rename("Out01.DAT")},
      {"level file 1 a symbolic link to the grid", "grid.dat", "Out",
       [](const TempDir& d) { ASSERT_EQ(symlink("grid.dat", (d / "Out01.DAT").c_str()), 0); }},
      {"level file 7 a hard link to the grid", "grid.dat", "Out",
       [](const TempDir& d) { ASSERT_EQ(link((d / "grid.dat").c_str(), (d / "Out07.DAT").c_str()), 0); }},
      {"the grid named through a link to level file 3", "grid.lnk", "Out",
       [](const TempDir& d) {
         ASSERT_EQ(std::rename((d / "grid.dat").c_str(), (d / "Out03.DAT").c_str()), 0);
         ASSERT_EQ(symlink("Out03.DAT", (d / "grid.lnk").c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareSample(dir);
    const std::string grid = dir.Read("grid.dat");
    const std::string settings = SampleSettings(c.inputFile, c.outputBase);
    dir.Write("$ISOL$.CFG", settings);
    c.link(dir);
    const std::set<std::string> before = dir.Names();
    const HostRun run = RunUnderHost(dir);
    ExpectMessageAndNothingRegistered(run, kSameFile);
    EXPECT_TRUE(dir.Read(c.inputFile) == grid) << "the grid is not whole";
    EXPECT_EQ(dir.Names(), before) << "no level file made";
    EXPECT_EQ(dir.Read("$ISOL$.CFG"), settings);
  }
}

// A level file or the settings file whose name is a symbolic link to a file
// of somebody else's, as a link planted in a shared folder: the link is
// replaced by the program's own file, and the file it led to keeps its bytes.
TEST(FaultOpen, NamesThatAreLinksAreReplacedNeverWrittenThrough) {
  const std::string kVictim = "the victim's own\r\n";
  for (const std::string name : {"Out03.DAT", "$ISOL$.CFG"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    PrepareSample(dir);
    // The settings are read through the link, then saved in its place.
    dir.Write("victim.txt", name == "$ISOL$.CFG" ? kSampleSettings : kVictim);
    const std::string victimBefore = dir.Read("victim.txt");
    unlink((dir / name).c_str());
    ASSERT_EQ(symlink("victim.txt", (dir / name).c_str()), 0);
    struct stat victim {};
    ASSERT_EQ(stat((dir / "victim.txt").c_str(), &victim), 0);
    const HostRun run = RunUnderHost(dir);
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(run.Row(23), "J =  50");
    EXPECT_EQ(run.Registered().size(), 10u);
    EXPECT_EQ(dir.Read("victim.txt"), victimBefore);
    struct stat after {};
    ASSERT_EQ(stat((dir / "victim.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec * 1000000000L + after.st_mtim.tv_nsec,
              victim.st_mtim.tv_sec * 1000000000L + victim.st_mtim.tv_nsec)
        << "the victim not written";
    EXPECT_TRUE(IsRegularFile(dir / name)) << "the link replaced by a regular file";
    EXPECT_EQ(dir.Read("Out03.DAT"), CompleteSample().at("Out03.DAT"));
    EXPECT_EQ(dir.Read("$ISOL$.CFG"), kSampleSettings);
  }
}

// Named pipes and devices where a file is meant: no open waits, no endless
// read. A pipe as the grid is read only while a writer has it open (see the
// feeder below); a device as the grid, a pipe as a level file, and anything
// but a regular file as the settings file, is not taken.
TEST(FaultOpen, NamedPipesAndDevicesNeverMakeItWait) {
  const std::string kDefaults = Lines(kDefaultLines);
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> spoil;
    std::string row3;                                // the form's input file
    std::string settingsAfter;                       // $ISOL$.CFG after the run
    std::map<std::string, std::string> levelFiles;  // left behind, with what they hold
  };
  std::map<std::string, std::string> beforeAPipe = EmptyLevelFiles();
  beforeAPipe.erase("Out03.DAT");
  beforeAPipe["Out01.DAT"] = "-9.0000000E-0001\r\n";
  beforeAPipe["Out02.DAT"] = "-7.0000000E-0001\r\n";
  std::map<std::string, std::string> defaultFiles;
  for (int r = 1; r <= 10; ++r) {
    defaultFiles[std::string("Output") + (r < 10 ? "0" : "") + std::to_string(r) + ".DAT"] = "";
  }
  const Case cases[] = {
      {"the grid a named pipe without a writer",
       [](const TempDir& d) {
         unlink((d / "grid.dat").c_str());
         ASSERT_EQ(mkfifo((d / "grid.dat").c_str(), 0644), 0);
       },
       "Input file  : grid.dat", kSampleSettings, EmptyLevelFiles()},
      {"the grid a link to an endless device",
       [](const TempDir& d) {
         unlink((d / "grid.dat").c_str());
         ASSERT_EQ(symlink("/dev/zero", (d / "grid.dat").c_str()), 0);
       },
       "Input file  : grid.dat", kSampleSettings, EmptyLevelFiles()},
      {"level file 3 a named pipe", [](const TempDir& d) { ASSERT_EQ(mkfifo((d / "Out03.DAT").c_str(), 0644), 0); },
       "Input file  : grid.dat", kSampleSettings, beforeAPipe},
      // The form shows the defaults, and the saved settings take the pipe's
      // place, as they take any settings file's that may be written.
      {"the settings file a named pipe",
       [](const TempDir& d) {
         unlink((d / "$ISOL$.CFG").c_str());
         ASSERT_EQ(mkfifo((d / "$ISOL$.CFG").c_str(), 0644), 0);
       },
       "Input file  : Input.dat", kDefaults, defaultFiles},
      {"the settings file a link to an endless device",
       [](const TempDir& d) {
         unlink((d / "$ISOL$.CFG").c_str());
         ASSERT_EQ(symlink("/dev/zero", (d / "$ISOL$.CFG").c_str()), 0);
       },
       "Input file  : Input.dat", kDefaults, defaultFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    PrepareSample(dir);
    c.spoil(dir);
    std::set<std::string> after = dir.Names();
    after.insert("$ISOL$.CFG");
    const HostRun run = RunUnderHost(dir);
    ExpectMessageAndNothingRegistered(run, kOpenError);
    EXPECT_EQ(run.Row(3), c.row3);
    EXPECT_TRUE(IsRegularFile(dir / "$ISOL$.CFG"));
    EXPECT_EQ(dir.Read("$ISOL$.CFG"), c.settingsAfter);
    for (const auto& [name, text] : c.levelFiles) {
      after.insert(name);
      EXPECT_TRUE(IsRegularFile(dir / name)) << name;
      EXPECT_EQ(dir.Read(name), text) << name;
    }
    EXPECT_EQ(dir.Names(), after) << "every pipe stays, nothing else is left";
  }
}

// ---------------------------------------------------------------------------
// The settings file cannot be saved: the error it leaves pending is reported
// by the run that follows, and the settings on disk stay as they were.

TEST(FaultSettingsSave, AFolderInPlaceOfTheSettingsFile) {
  TempDir dir;
  // Without a settings file to read the defaults hold: Input.dat, 100 x 100
  // nodes, ten levels into Output01.DAT ... Output10.DAT.
  WriteGrid(dir / "Input.dat", 100, 100, [](int i, int j) { return (i * j) % 10; });
  ASSERT_EQ(mkdir((dir / "$ISOL$.CFG").c_str(), 0755), 0);
  const std::string inside = (dir / "$ISOL$.CFG") + "/kept.txt";
  std::ofstream(inside) << "kept";
  const HostRun run = RunUnderHost(dir);
  ExpectMessageAndNothingRegistered(run, kOpenError);
  EXPECT_EQ(run.Row(3), "Input file  : Input.dat") << "the defaults are shown";
  std::ifstream kept(inside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"$ISOL$.CFG", "Input.dat", "Output01.DAT", "Output02.DAT",
                                                "Output03.DAT", "Output04.DAT", "Output05.DAT", "Output06.DAT",
                                                "Output07.DAT", "Output08.DAT", "Output09.DAT", "Output10.DAT"}));
}

TEST(FaultSettingsSave, NoRoomForTheSettingsKeepsTheOldFile) {
  // Not one byte may be written: the settings file cannot be saved, and
  // what was there before must still be there for the next start.
  TempDir dir;
  PrepareSample(dir);
  const HostRun run = RunUnderHost(dir, AfterShell("trap '' XFSZ; ulimit -f 0"));
  ExpectMessageAndNothingRegistered(run, kOpenError);
  EXPECT_EQ(dir.Read("$ISOL$.CFG"), kSampleSettings);
  std::set<std::string> names = dir.Names();
  for (int r = 1; r <= 10; ++r) EXPECT_EQ(names.erase(LevelName(r)), 1u) << LevelName(r);
  EXPECT_EQ(names, (std::set<std::string>{"$ISOL$.CFG", "grid.dat"})) << "no temporary file is left";

  // The next start shows the old settings.
  const HostRun next = RunUnderHost(dir, Typing("\r"));
  EXPECT_EQ(next.exitCode, 0);
  EXPECT_EQ(next.Row(4), "Output file : Out");
  EXPECT_EQ(next.Row(8), "Number of grids I :  50      J :  50");
}

TEST(FaultSettingsSave, ALinkAtTheOldTemporaryNameIsNotWrittenThrough) {
  // The settings were once saved through the fixed name $ISOL$.$$$: a link
  // there sent them into the file it points to, and was then renamed into
  // the settings file's place.
  TempDir dir;
  TempDir elsewhere;
  PrepareSample(dir);
  elsewhere.Write("file", "kept\r\n");
  ASSERT_EQ(symlink((elsewhere / "file").c_str(), (dir / "$ISOL$.$$$").c_str()), 0);
  const std::set<std::string> before = dir.Names();
  const HostRun run = RunUnderHost(dir, Typing("\r"));
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(elsewhere.Read("file"), "kept\r\n");
  char target[4096] = {};
  ASSERT_GT(readlink((dir / "$ISOL$.$$$").c_str(), target, sizeof target - 1), 0) << "the link stays a link";
  EXPECT_EQ(std::string(target), elsewhere / "file");
  EXPECT_TRUE(IsRegularFile(dir / "$ISOL$.CFG"));
  EXPECT_EQ(dir.Read("$ISOL$.CFG"), kSampleSettings);
  EXPECT_EQ(dir.Names(), before) << "no temporary file is left";
}

// ---------------------------------------------------------------------------
// Runs at once in one folder: the settings file is always one run's whole
// file (each saves through a temporary of its own), and a level file is one
// run's whole file, or the run that could not have it says so (a run locks
// its level files, and one locked by another run is an open failure that
// empties none).

TEST(FaultSharedFolder, RunsAtOnceLeaveWholeFiles) {
  // Saves and level files of simultaneous runs meet in a window of some
  // microseconds: rounds of six runs met it within a few rounds before.
  constexpr int kRuns = 6;
  constexpr int kRounds = 40;
  TempDir folder;
  PrepareSample(folder);
  std::set<std::string> names = {"grid.dat", "$ISOL$.CFG"};
  for (int r = 1; r <= 10; ++r) names.insert(LevelName(r));
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<std::uint16_t> segments = FreeSegmentNumbers(kRuns);
    std::vector<TempDir> io(kRuns);
    std::vector<HostRun> runs(kRuns);
    std::vector<std::thread> threads;
    for (std::size_t slot = 0; slot < kRuns; ++slot) {
      HostSetup setup = Typing("Y\r\r\r");
      setup.workDir = folder.Path();
      setup.segment = segments[slot];
      threads.emplace_back([&, slot, setup] { runs[slot] = RunUnderHost(io[slot], setup); });
    }
    for (std::thread& thread : threads) thread.join();
    int wrote = 0;
    for (const HostRun& run : runs) {
      EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
      EXPECT_TRUE(run.segmentRemoved);
      if (run.Row(23) == "J =  50") {
        ++wrote;
        EXPECT_EQ(run.Registered().size(), 10u);
      } else {
        EXPECT_EQ(run.Row(23), kOpenError);
        EXPECT_TRUE(run.Registered().empty());
      }
    }
    EXPECT_GE(wrote, 1) << "some run of the round had the files";
    EXPECT_EQ(folder.Read("$ISOL$.CFG"), kSampleSettings);
    EXPECT_EQ(folder.Names(), names) << "no temporary file is left";
    for (const auto& [name, complete] : CompleteSample()) {
      EXPECT_TRUE(folder.Read(name) == complete) << name << " is not one run's whole file";
    }
    if (HasFailure()) break;
  }
}

// ---------------------------------------------------------------------------
// Reads that fail.

TEST(FaultRead, ReadsThatFail) {
  // /proc/self/mem opens for reading, but reading its start fails (EIO).
  struct Case {
    const char* what;
    std::string skipLines;
    std::string keys;
    int exitCode;
    std::size_t registered;
    std::string levelFile;
  };
  const Case cases[] = {
      // A header line is tested at once; the level file's first line was
      // still in its buffer.
      {"a header line", "1", "Y\r", 100, 0, ""},
      // Each node: the message, Return, the next node; the run ends regularly.
      {"every node", "0", "Y\r\r\r\r\r", 0, 1, " 0.0000000E+0000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("$ISOL$.CFG", SettingsFile({{kInputFileLine, "/proc/self/mem"},
                                          {kSkipLinesLine, c.skipLines},
                                          {kGridsILine, "2"},
                                          {kGridsJLine, "2"},
                                          {kNumberOfLinesLine, "1"}}));
    const HostRun run = RunUnderHost(dir, Typing(c.keys));
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
    if (c.exitCode == 0) {
      EXPECT_EQ(run.Row(23), kReadError);
    } else {
      EXPECT_NE(run.output.find("Runtime error 100 at "), std::string::npos) << run.output;
    }
    EXPECT_EQ(run.Registered().size(), c.registered);
    EXPECT_EQ(dir.Read("Output01.DAT"), c.levelFile);
  }
}

// The grid comes through a named pipe, so that the test decides when it
// ends: after some rows (a file cut short while it is read), or only after
// its name has gone (a file removed while it is read). The feeder is a writer
// waiting in its open before the run starts, as a program writing into the
// pipe would be: isoliner reads a named pipe only while a writer has it open.
class GridFeeder {
 public:
  GridFeeder(const std::string& path, std::string bytes, bool unlinkAfterOpen)
      : path_(path), thread_([this, bytes, unlinkAfterOpen] {
          tid_ = static_cast<pid_t>(syscall(SYS_gettid));
          const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for isoliner's open
          if (fd < 0) return;
          if (released_) {
            close(fd);
            return;
          }
          if (unlinkAfterOpen) unlink(path_.c_str());
          for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
          }
          close(fd);
        }) {
    WaitInOpen();
  }
  ~GridFeeder() {
    // A run that never opened the grid leaves the feeder waiting in its
    // open: a reader of the test's own ends the wait.
    released_ = true;
    const int reader = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    thread_.join();
    if (reader >= 0) close(reader);
  }

 private:
  // Until the thread is in its open (the system call it waits in).
  void WaitInOpen() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (const pid_t tid = tid_; tid != 0) {
        std::ifstream calls("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        if (!(calls >> number)) break;  // not readable here: the time below must do
        if (number == SYS_openat || number == SYS_open) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  std::string path_;
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> released_{false};
  std::thread thread_;
};

TEST(FaultRead, AGridFileThatEndsOrVanishesWhileItIsRead) {
  TempDir reference;
  PrepareSample(reference);
  const std::string grid = reference.Read("grid.dat");
  const std::size_t lineLength = 52;
  struct Case {
    const char* what;
    std::size_t rowsGiven;  // of 50
    bool unlinkAfterOpen;
  };
  const Case cases[] = {
      {"cut short after 20 of 50 rows", 20, false},
      {"cut short in the middle of a line", 0, false},
      {"removed once it is open", 50, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What is read is what the run would read from a file holding only the
    // bytes given; the rest of the nodes read as 0 at the end of the file.
    std::string given = grid.substr(0, c.rowsGiven * 50 * lineLength);
    if (c.rowsGiven == 0) given = grid.substr(0, 777 * lineLength + 20);
    TempDir expected;
    expected.Write("grid.dat", given);
    expected.Write("$ISOL$.CFG", kSampleSettings);
    const HostRun plain = RunUnderHost(expected);
    ASSERT_EQ(plain.exitCode, 0) << plain.output;

    TempDir dir;
    dir.Write("$ISOL$.CFG", kSampleSettings);
    ASSERT_EQ(mkfifo((dir / "grid.dat").c_str(), 0644), 0);
    HostRun run;
    {
      GridFeeder feeder(dir / "grid.dat", given, c.unlinkAfterOpen);
      run = RunUnderHost(dir);
    }
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(run.Row(23), "J =  50");
    EXPECT_EQ(run.Registered().size(), 10u);
    for (int r = 1; r <= 10; ++r) {
      SCOPED_TRACE(LevelName(r));
      const std::string kept = dir.Read(LevelName(r));
      EXPECT_EQ(LevelFileDamage(kept), "");
      EXPECT_TRUE(kept == expected.Read(LevelName(r))) << "not the run over the bytes given";
    }
  }
}

// ---------------------------------------------------------------------------
// A small stack: no large buffer lives on it, so the run goes to its end.

TEST(FaultStack, ARunWithA64KiBStackGoesToItsEnd) {
  TempDir dir;
  PrepareSample(dir);
  const HostRun run = RunUnderHost(dir, AfterShell("ulimit -s 64"));
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(run.Row(23), "J =  50");
  EXPECT_EQ(run.Registered().size(), 10u);
  for (const auto& [name, complete] : CompleteSample()) EXPECT_TRUE(dir.Read(name) == complete) << name;
}

}  // namespace
