// The GDAL and librsvg calls of isocontour, loaded on demand.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>

#include "isocontour/gdal/raster.h"
#include "isocontour/gdal/vector.h"
#include "isocontour/gdal_module.h"

namespace {

// The SVG rendered into a cairo image of its own size.
bool RenderPng(const std::string& svg, const std::string& png, std::string& error) {
  GError* failure = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &failure);
  if (!handle) {
    error = "cannot render the plot: " + std::string(failure ? failure->message : "librsvg failed");
    if (failure) g_error_free(failure);
    return false;
  }
  double width = 800, height = 600;
  rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height);
  // Rounded up, so a fractional size keeps its last partial pixel: 640.2 becomes 641.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)),
                                                        static_cast<int>(std::ceil(height)));
  cairo_t* cairo = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, width, height};
  bool ok = rsvg_handle_render_document(handle, cairo, &viewport, &failure);
  cairo_destroy(cairo);
  // The file is written only when the rendering succeeded; a failed rendering leaves the path
  // untouched.
  ok = ok && cairo_surface_write_to_png(surface, png.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (failure) g_error_free(failure);
  if (!ok) error = "cannot write the plot to " + png;
  return ok;
}

// Filled in by the parts of the module as they come: a null entry is a
// feature this module does not have.
constexpr GdalModule kModule{
    .renderPng = RenderPng,
    .openRaster = OpenRaster,
    .readRasterWindow = ReadRasterWindow,
    .closeRaster = CloseRaster,
    .isRaster = IsRaster,
    .describeCrs = DescribeCrs,
    .driverFor = VectorDriverFor,
    .checkVector = CheckVector,
    .openVector = OpenVector,
    .writeLine = WriteVectorLine,
    .writePolygon = WriteVectorPolygon,
    .closeVector = CloseVector,
    .toLonLat = ToLonLat,
};

}  // namespace

// C linkage keeps the name unmangled, so that dlsym finds it under kGdalModuleEntry.
extern "C" const GdalModule* IsocontourGdalModule() { return &kModule; }
