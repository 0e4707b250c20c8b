// The plot as PNG: the SVG the host draws, rendered by librsvg (in the
// GDAL module, which links it).
#include <sstream>

#include "isocontour/exports.h"
#include "isocontour/gdal_module.h"
#include "isohost/plot.h"

bool WritePng(const std::string& name, const Registration& registration, const std::vector<std::string>& files,
              const PlotOptions& plot, std::vector<std::string>& problems) {
  std::ostringstream svg;
  const PlotResult result = WriteRunPlot(PlotRegistration(registration, files), svg, {plot.lineLabels, plot.progress});
  problems.insert(problems.end(), result.problems.begin(), result.problems.end());
  std::string error;
  const GdalModule* module = LoadGdalModule(error);
  if (module && module->renderPng(svg.str(), name, error)) return true;
  problems.push_back(error);
  return false;
}
