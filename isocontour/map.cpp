#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "isocontour/gdal_module.h"
#include "isocontour/outputs.h"
#include "syscalls/syscalls.h"

namespace {

// The renderer tells a full file system only as a write error of its own.
bool NoRoomBeside(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct statvfs space {};
  return statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0;
}

// The PNG of svg into the temporary of file, which this process made
// (O_EXCL): the renderer opens nothing else under the name it is given.
bool RenderInto(const GdalModule& module, const std::string& svg, OutputFile& file, const std::string& name,
                std::string& error) {
  std::string failure;
  if (module.renderPng(svg, file.temporary(), failure)) return true;
  // The renderer's own message names the temporary, not the user's file.
  error = "cannot write " + name + ": " +
          (NoRoomBeside(file.temporary())              ? std::string(std::strerror(ENOSPC))
           : failure.rfind("cannot render", 0) == 0 ? failure
                                                      : std::string("the PNG renderer failed"));
  return false;
}

bool ReadBack(const std::string& path, std::string& bytes) {
  const int fd = SysOpen(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  char buffer[1 << 16];
  ssize_t n;
  while ((n = SysRead(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  SysClose(fd);
  return n == 0;
}

// The PNG made whole before anything is put in place: in its temporary, or
// for standard output in a scratch file of TMPDIR, read back into out.
bool MakePng(const std::string& name, const std::string& svg, OutputFile& out, std::string& error) {
  const GdalModule* module = LoadGdalModule(error);
  if (!module) return false;
  if (!out.Open(name, error)) return false;
  if (!out.temporary().empty()) return out.Close(error) && RenderInto(*module, svg, out, name, error);
  const char* folder = std::getenv("TMPDIR");
  OutputFile scratch;  // never committed: removed when done, or by a signal
  std::string bytes;
  if (!scratch.Open(std::string(folder && *folder ? folder : "/tmp") + "/isocontour-map.png", error) ||
      !scratch.Close(error) || !RenderInto(*module, svg, scratch, name, error)) {
    return false;
  }
  if (!ReadBack(scratch.temporary(), bytes)) {
    error = "cannot write " + name + ": the rendered PNG cannot be read back (" + std::strerror(errno) + ")";
    return false;
  }
  if (out.Write(bytes)) return true;
  out.Close(error);  // says why
  return false;
}

}  // namespace

bool WriteMap(const MapOptions& options, const PlotAxes& axes, const MapContent& content,
              std::vector<std::string>& written, std::vector<std::string>& problems, std::string& error) {
  if (options.svg.empty() && options.png.empty()) return true;
  if (content.overLimit()) {
    error = "cannot draw the map: its lines hold " + std::to_string(content.points()) + " points, more than the " +
            std::to_string(content.pointLimit()) + " a map can show (fewer levels, or --resample, make fewer)";
    return false;
  }
  PlotOptions plot;
  plot.aspect = options.aspect;
  plot.width = options.width;
  plot.title = options.title;
  plot.lineLabels = options.labels;
  std::ostringstream svg;
  const PlotResult result = WritePlot(axes, content.levels(), content.bands(), svg, plot);
  problems.insert(problems.end(), result.problems.begin(), result.problems.end());
  if (!result.written) {
    error = "cannot draw the map";
    return false;
  }
  const std::string text = std::move(svg).str();
  // Both made whole first, the PNG (which can fail in more ways) before
  // the SVG; only then is either put in place.
  OutputFile svgFile, pngFile;
  if (!options.png.empty() && !MakePng(options.png, text, pngFile, error)) return false;
  if (!options.svg.empty() && !(svgFile.Open(options.svg, error) && svgFile.Write(text) && svgFile.Close(error))) {
    if (error.empty()) svgFile.Close(error);
    return false;
  }
  if (!options.svg.empty()) {
    if (!svgFile.Commit(error)) return false;
    written.push_back(options.svg);
  }
  if (!options.png.empty()) {
    if (!pngFile.Commit(error)) return false;
    written.push_back(options.png);
  }
  return true;
}
