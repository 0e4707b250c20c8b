/*
 * Runs isoliner under isohost by way of a shell script and gathers the traces for a test to
 * examine. RunUnderHost composes the pipeline, has RunScript execute it, reads the screen output,
 * errors and segment dump back from a .run folder and then deletes that folder. The other
 * functions prepare input, such as settings text, grid files and a small tmpfs, or judge results,
 * such as the lines of a level file.
 */
#include "testing/host_run.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <fstream>

std::string SettingsFile(const std::vector<std::pair<SettingsLine, std::string>>& changes) {
  std::vector<std::string> lines = kDefaultLines;
  // The enum counts lines from 1 and the vector from 0; when a line is given twice, the later text
  // wins.
  for (const auto& [line, text] : changes) lines[static_cast<std::size_t>(line - 1)] = text;
  return Lines(lines);
}

std::string HostRun::Row(int r) const {
  // Cuts at the last switch back from the alternate screen, so the report printed after it does
  // not overwrite the rows; without that sequence the whole output is used.
  const std::size_t end = output.rfind("\x1b[?1049l");
  return ScreenModel(output.substr(0, end)).Row(r);
}

HostSetup Typing(const std::string& keys) {
  HostSetup setup;
  setup.keys = keys;
  return setup;
}

HostSetup AfterShell(const std::string& prefix) {
  HostSetup setup;
  setup.childPrefix = prefix;
  return setup;
}

HostRun RunUnderHost(const TempDir& dir, const HostSetup& setup) {
  const std::uint16_t segment = setup.segment != 0 ? setup.segment : FreeSegmentNumber();
  std::string child;
  if (!setup.childPrefix.empty()) {
    // The words after the script become $0, the program, and $@, its arguments. exec keeps the
    // same process, so limits set by the prefix hold for isoliner itself.
    child = " -- /bin/sh -c " + Quoted(setup.childPrefix + "; exec \"$0\" \"$@\"") + " " +
            Quoted(BinPath("isoliner")) + " 0 {segment}";
  }
  const std::string io = dir / ".run";
  mkdir(io.c_str(), 0777);
  // mkdir's mode is reduced by the umask, chmod's is not.
  chmod(io.c_str(), 0777);  // also for an isohost run as another user
  // isoliner's standard output stays a pipe, as on a terminal no file size
  // limit applies to it; the pipe's status is that of its last command, so
  // isohost's exit code goes through a file.
  const std::string isohost = setup.isohost.empty() ? BinPath("isohost") : setup.isohost;
  const std::string host = setup.hostCommand + " " + Quoted(isohost) + " --no-svg --segment " + std::to_string(segment) +
                           " --dump " + Quoted(io + "/segment") + " " + setup.hostOptions + child +
                           " 2> " + Quoted(io + "/errors");
  const std::string script = "printf '" + PrintfText(setup.keys) + "' | { " + host + "; echo $? > " +
                             Quoted(io + "/code") + "; } | cat > " + Quoted(io + "/output") +
                             "; exit $(cat " + Quoted(io + "/code") + ")";
  HostRun run;
  run.exitCode = RunScript(setup.workDir.empty() ? dir.Path() : setup.workDir, script, setup.timeoutMs);
  run.output = dir.Read(".run/output");
  run.errors = dir.Read(".run/errors");
  const std::string image = dir.Read(".run/segment");
  run.segment.assign(image.begin(), image.end());
  run.segmentRemoved = !SegmentExists(segment);
  RunScript(dir.Path(), "rm -rf .run");
  return run;
}

std::string LevelFileDamage(const std::string& text) {
  std::size_t at = 0;
  for (int line = 1; at < text.size(); ++line) {
    const std::size_t length = line == 1 ? 18 : 70;
    if (text.size() - at < length) return "line " + std::to_string(line) + " is cut short";
    if (text.compare(at + length - 2, 2, "\r\n") != 0) {
      return "line " + std::to_string(line) + " is not " + std::to_string(length) + " bytes";
    }
    at += length;
  }
  return "";
}

void WriteGrid(const std::string& path, int ni, int nj, const std::function<int(int, int)>& value) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  for (int j = 1; j <= nj; ++j) {
    for (int i = 1; i <= ni; ++i) {
      chunk += std::to_string(value(i, j));
      chunk += "\r\n";
    }
    // Tested once a row, so the buffer may pass 64 KiB by up to a row before it is written.
    if (chunk.size() > (1 << 16)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk;
}

SmallFileSystem::SmallFileSystem(const std::string& path, const char* size) : path_(path) {
  mkdir(path.c_str(), 0755);
  const std::string options = std::string("size=") + size;
  // The order matters: the process first gets its own mount namespace, then marks its mounts
  // private, so that the tmpfs does not spread to the namespace it came from. A step that fails,
  // for want of privilege for instance, skips the rest and leaves mounted_ false.
  mounted_ = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
             mount("faults", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  // Detaching works even while files in it are still open.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}
