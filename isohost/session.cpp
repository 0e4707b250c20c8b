#include "isohost/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "host/host.h"
#include "isohost/child.h"
#include "isohost/plot.h"
#include "isohost/registration.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitSegment = 1;
constexpr int kExitNotStarted = 127;  // as a shell reports a command it cannot run

void Say(const std::string& text) { std::fputs(text.c_str(), stdout); }
void Complain(const std::string& text) { std::fprintf(stderr, "isohost: %s\n", text.c_str()); }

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
  if (options.segment) {
    if (segment.Create(*options.segment)) return *options.segment;
    Complain("cannot create segment " + std::to_string(*options.segment) + " (/dev/shm" +
             SegmentObjectName(*options.segment) + "): " + std::strerror(errno));
    return -1;
  }
  const int number = segment.CreateFree(static_cast<std::uint16_t>(getpid()));
  if (number < 0) Complain(std::string("cannot create a segment: ") + std::strerror(errno));
  return number;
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
bool Plot(const std::string& name, const Registration& registration) {
  std::ofstream out(name, std::ios::trunc);
  const PlotResult result = out ? WritePlot(registration, out) : PlotResult{};
  out.close();
  for (const std::string& problem : result.problems) Complain(problem);
  if (!result.written || !out) {
    Complain("cannot write the plot to " + name);
    return false;
  }
  Say("Plot written to " + name + " (" + Counted(result.levels, "level") + ", " +
      Counted(result.segments, "segment") + " in " + Counted(result.paths, "path") + ").\n");
  return true;
}

std::string ChildName(const std::vector<std::string>& command) {
  const std::string& path = command.front();
  return path.substr(path.find_last_of('/') + 1);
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
    } else if (Plot(plot, registration)) {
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
  const ChildRun run = RunChild(command);

  image.assign(segment.Data(), segment.Data() + kSegmentSize);
  segment = HostSegment();
  HostSegment::Remove(static_cast<std::uint16_t>(number));
  if (RestoreTerminalIfChanged(terminal)) Complain("the terminal settings were put back");

  if (!run.started) {
    Complain(run.error);
    return kExitNotStarted;
  }
  std::fflush(stdout);
  if (run.end.signal) {
    Complain(ChildName(command) + " was killed by signal " + std::to_string(run.end.signal) + " (" +
             SignalName(run.end.signal) + ")");
  } else {
    Say(ChildName(command) + " ended with exit code " + std::to_string(run.end.exitCode) + ".\n");
  }
  const bool reported = Report(options, image, initialCount, static_cast<std::uint16_t>(number), run.end);
  std::fflush(stdout);
  // A file asked for and not written is a failure even when the child did well.
  return !reported && run.end.exitCode == 0 ? 1 : run.end.exitCode;
}
