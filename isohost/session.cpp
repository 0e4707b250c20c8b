#include "isohost/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "console/escape_sequences.h"
#include "host/host.h"
#include "isohost/child.h"
#include "isohost/plot.h"
#include "isohost/registration.h"
#include "isohost/warnings.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitSegment = 1;
constexpr int kExitNotStarted = 127;  // as a shell reports a command it cannot run

void Say(const std::string& text) { std::fputs(text.c_str(), stdout); }
// Every complaint may carry a name from the command line, the segment or a
// level file: shown escaped, so that no byte of it reaches the terminal as
// a control code.
void Complain(const std::string& text) { std::fprintf(stderr, "isohost: %s\n", Printable(text).c_str()); }

std::string ObjectPath(std::uint16_t number) { return "/dev/shm" + SegmentObjectName(number); }

bool ReadImage(const std::string& name, std::vector<std::uint8_t>& image) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    Complain("cannot read --init file " + name + ": " + std::strerror(errno));
    return false;
  }
  // One byte more than a segment is enough to tell a wrong size, also of an
  // endless file.
  image.resize(kSegmentSize + 1);
  in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  image.resize(static_cast<std::size_t>(in.gcount()));
  if (image.size() == kSegmentSize) return true;
  Complain("--init file " + name + " holds " +
           (image.size() > kSegmentSize ? std::string("more than 65536") : std::to_string(image.size())) +
           " bytes; a segment image must be exactly 65536 bytes");
  return false;
}

// Creates the segment: number from the options, else the first free one
// from a number that differs between processes. -1 on failure, said.
int CreateSegment(const HostOptions& options, HostSegment& segment) {
  const auto cannot = [](std::uint16_t number) {
    Complain("cannot create segment " + std::to_string(number) + " (" + ObjectPath(number) +
             "): " + std::strerror(errno));
  };
  if (options.segment) {
    if (segment.Create(*options.segment)) return *options.segment;
    cannot(*options.segment);
    return -1;
  }
  std::uint16_t tried = 0;
  const int number = segment.CreateFree(static_cast<std::uint16_t>(getpid()), &tried);
  if (number >= 0) return number;
  if (errno == EEXIST) {
    Complain(std::string("cannot create a segment: ") + std::strerror(errno));
  } else {
    cannot(tried);
  }
  return -1;
}

bool WriteFile(const std::string& name, const std::string& what, const char* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  out.close();
  if (out) return true;
  Complain("cannot write " + what + " to " + name);
  return false;
}

std::string PlotFile(const HostOptions& options, const Registration& registration) {
  if (options.noSvg) return "";
  if (!options.svgFile.empty()) return options.svgFile;
  return isatty(STDOUT_FILENO) && !registration.files.empty() ? "contours.svg" : "";
}

std::string Counted(std::size_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// Writes the plot; false when it could not be written.
bool Plot(const std::string& name, const Registration& registration, bool lineLabels) {
  std::ofstream out(name, std::ios::trunc);
  const PlotResult result = out ? WriteRunPlot(registration, out, {lineLabels, Complain}) : PlotResult{};
  out.close();
  for (const std::string& problem : result.problems) Complain(problem);
  if (!result.written || !out) {
    Complain("cannot write the plot to " + name);
    return false;
  }
  Say("Plot written to " + Printable(name) + " (" + Counted(result.levels, "level") + ", " +
      Counted(result.segments, "segment") + " in " + Counted(result.paths, "path") + ").\n");
  return true;
}

std::string ChildName(const std::vector<std::string>& command) {
  const std::string& path = command.front();
  return path.substr(path.find_last_of('/') + 1);
}

// The segment's bytes as the child left them, read from the object rather
// than the mapping: another process may have cut it, and touching a mapping
// beyond the object's end is SIGBUS. Returns what is wrong when it is
// shorter than a segment, else "".
std::string ReadBack(const HostSegment& segment, std::uint16_t number, const std::string& child,
                     std::vector<std::uint8_t>& image) {
  image.assign(kSegmentSize, 0);
  const long long size = segment.ObjectSize();
  const std::size_t copied =
      size >= static_cast<long long>(kSegmentSize) ? segment.CopyOut(image.data()) : 0;
  if (copied == kSegmentSize) return "";
  const std::string what = "the segment " + std::to_string(number) + " (" + ObjectPath(number) + ") ";
  if (size < 0) return what + "cannot be read back: " + std::strerror(errno) + "; nothing is reported";
  // Cut before the look at its size, or between that and the copy.
  const long long left = size < static_cast<long long>(kSegmentSize) ? size : static_cast<long long>(copied);
  return what + "was cut to " + std::to_string(left) + " bytes while " + child + " ran; nothing is reported";
}

// What isoliner's console leaves on the terminal when it ends on its own:
// a child killed while its form was shown had no chance to, and the report
// would land on its alternate screen in its colours.
void PutScreenBack() {
  if (!isatty(STDOUT_FILENO)) return;
  std::fflush(stdout);
  std::fwrite(kRestoreFromAlternate.data(), 1, kRestoreFromAlternate.size(), stdout);
  std::fflush(stdout);
}

// Everything after the child: the report and the files asked for. False
// when one of the files could not be written.
bool Report(const HostOptions& options, const std::vector<std::uint8_t>& image, std::int16_t initialCount,
            std::uint16_t number, const ChildEnd& end) {
  const Registration registration = ReadRegistration(image.data(), initialCount);
  Say(ReportText(registration));
  bool ok = true;
  if (!options.dumpFile.empty()) {
    ok &= WriteFile(options.dumpFile, "the segment", reinterpret_cast<const char*>(image.data()),
                    image.size());
  }
  const std::string plot = PlotFile(options, registration);
  std::string plotted;
  if (!plot.empty()) {
    if (registration.files.empty()) {
      Say("No level files registered: no plot written.\n");
    } else if (Plot(plot, registration, options.lineLabels)) {
      plotted = plot;
    } else {
      ok = false;
    }
  }
  if (!options.jsonFile.empty()) {
    const std::string json = ReportJson(registration, number, end, plotted);
    ok &= WriteFile(options.jsonFile, "the JSON report", json.data(), json.size());
  }
  return ok;
}

}  // namespace

int RunSession(const HostOptions& options, const std::string& folder) {
  std::vector<std::uint8_t> image;
  if (!options.initFile.empty() && !ReadImage(options.initFile, image)) return kExitUsage;

  BlockHostSignals();  // from here on no signal ends isohost before the segment is gone
  HostSegment segment;
  const int number = CreateSegment(options, segment);
  if (number < 0) return kExitSegment;
  if (image.empty()) {
    WriteHostSignature(segment.Data());  // a fresh segment is zero: the file list is empty
  } else {
    std::memcpy(segment.Data(), image.data(), kSegmentSize);
  }
  const auto initialCount = static_cast<std::int16_t>(LoadWord(segment.Data(), kFileListOffset));

  const TerminalState terminal = SaveTerminal();
  const std::vector<std::string> command =
      ChildCommand(options.command, folder + "/isoliner", static_cast<std::uint16_t>(number));
  WarnOfLineEnds();
  const ChildRun run = RunChild(command);

  const std::string child = Printable(ChildName(command));
  const std::string damage = ReadBack(segment, static_cast<std::uint16_t>(number), child, image);
  segment = HostSegment();
  HostSegment::Remove(static_cast<std::uint16_t>(number));
  const bool modesPutBack = RestoreTerminalIfChanged(terminal);
  if (run.started && run.end.signal) PutScreenBack();
  if (modesPutBack) Complain("the terminal settings were put back");

  if (!run.started) {
    Complain(run.error);
    return kExitNotStarted;
  }
  std::fflush(stdout);
  if (run.end.signal) {
    Complain(child + " was killed by signal " + std::to_string(run.end.signal) + " (" +
             SignalName(run.end.signal) + ")");
  } else {
    Say(child + " ended with exit code " + std::to_string(run.end.exitCode) + ".\n");
  }
  if (!damage.empty()) Complain(damage);
  const bool reported =
      damage.empty() && Report(options, image, initialCount, static_cast<std::uint16_t>(number), run.end);
  std::fflush(stdout);
  WarnIfNoLevelReached(ReadRegistration(image.data(), initialCount));
  // A segment cut short or a file asked for and not written is a failure
  // even when the child did well.
  return !reported && run.end.exitCode == 0 ? 1 : run.end.exitCode;
}
