#include <sstream>

#include "isocontour/gdal_module.h"
#include "isocontour/outputs.h"

bool WriteMap(const MapOptions& options, const PlotAxes& axes, const MapContent& content,
              std::vector<std::string>& written, std::vector<std::string>& problems, std::string& error) {
  if (options.svg.empty() && options.png.empty()) return true;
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
  OutputFile svgFile, pngFile;
  if (!options.svg.empty() && !(svgFile.Open(options.svg, error) && svgFile.Write(text) && svgFile.Close(error))) {
    if (error.empty()) svgFile.Close(error);
    return false;
  }
  if (!options.png.empty()) {
    if (options.png == kStandardOutput) {
      error = "cannot write a PNG to standard output: name a file";
      return false;
    }
    const GdalModule* module = LoadGdalModule(error);
    if (!module) return false;
    // The renderer writes the temporary this process made (O_EXCL), so
    // nothing but that file is opened under the name it is given.
    if (!pngFile.Open(options.png, error) || !pngFile.Close(error)) return false;
    std::string failure;
    if (!module->renderPng(text, pngFile.temporary(), failure)) {
      error = "cannot write " + options.png + ": " +
              (failure.find("cannot render") == 0 ? failure : std::string("the PNG renderer failed"));
      return false;
    }
  }
  // Both made whole: only now put in place.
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
