// The plot as PNG: the SVG the host draws, rendered by librsvg into a
// cairo image of the SVG's own size.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <sstream>

#include "isocontour/exports.h"
#include "isohost/plot.h"

bool WritePng(const std::string& name, const Registration& registration, const std::vector<std::string>& files,
              std::vector<std::string>& problems) {
  const Registration plotted = PlotRegistration(registration, files);
  std::ostringstream svg;
  const PlotResult result = WritePlot(plotted, svg);
  problems.insert(problems.end(), result.problems.begin(), result.problems.end());
  const std::string text = svg.str();
  GError* error = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
  if (!handle) {
    problems.push_back("cannot render the plot: " + std::string(error ? error->message : "librsvg failed"));
    if (error) g_error_free(error);
    return false;
  }
  double width = 800, height = 600;
  rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)),
                                                        static_cast<int>(std::ceil(height)));
  cairo_t* cairo = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, width, height};
  bool ok = rsvg_handle_render_document(handle, cairo, &viewport, &error);
  cairo_destroy(cairo);
  ok = ok && cairo_surface_write_to_png(surface, name.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (error) g_error_free(error);
  if (!ok) problems.push_back("cannot write the plot to " + name);
  return ok;
}
