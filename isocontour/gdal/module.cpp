// The GDAL and librsvg calls of isocontour, loaded on demand.
#include <cairo.h>
#include <cpl_conv.h>
#include <gdal.h>
#include <librsvg/rsvg.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <mutex>

#include "isocontour/gdal/vector.h"
#include "isocontour/gdal_module.h"

namespace {

std::string LastGdalError() {
  const char* message = CPLGetLastErrorMsg();
  return message && *message ? message : "GDAL cannot read it";
}

// "EPSG:32633" where GDAL knows the authority, else the system's name.
std::string ReferenceName(GDALDatasetH dataset) {
  const char* wkt = GDALGetProjectionRef(dataset);
  if (!wkt || !*wkt) return "";
  OGRSpatialReferenceH srs = OSRNewSpatialReference(wkt);
  std::string name;
  if (srs) {
    OSRAutoIdentifyEPSG(srs);
    const char* authority = OSRGetAuthorityName(srs, nullptr);
    const char* code = OSRGetAuthorityCode(srs, nullptr);
    if (authority && code) {
      name = std::string(authority) + ":" + code;
    } else if (const char* own = OSRGetName(srs)) {
      name = own;
    }
    OSRDestroySpatialReference(srs);
  }
  return name;
}

void ReadRasterCells(const std::string& name, int bandNumber, int maxColumns, RasterCells& out) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);  // the reasons are reported by the caller, once
  });
  GDALDatasetH dataset = GDALOpen(name.c_str(), GA_ReadOnly);
  if (!dataset) {
    out.error = LastGdalError();
    return;
  }
  const int bands = GDALGetRasterCount(dataset);
  out.width = GDALGetRasterXSize(dataset);
  out.height = GDALGetRasterYSize(dataset);
  out.placed = GDALGetGeoTransform(dataset, out.transform) == CE_None;
  out.driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
  out.crs = ReferenceName(dataset);
  if (bandNumber < 1 || bandNumber > bands) {
    out.error = "no band " + std::to_string(bandNumber) + " (the raster has " + std::to_string(bands) + ")";
  } else if (out.width >= 1 && out.height >= 1) {
    GDALRasterBandH band = GDALGetRasterBand(dataset, bandNumber);
    int hasNodata = 0;
    out.nodata = GDALGetRasterNoDataValue(band, &hasNodata);
    out.hasNodata = hasNodata != 0;
    out.columns = out.width > maxColumns ? maxColumns : out.width;
    out.cells.resize(static_cast<std::size_t>(out.columns) * static_cast<std::size_t>(out.height));
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_Average;
    if (GDALRasterIOEx(band, GF_Read, 0, 0, out.width, out.height, out.cells.data(), out.columns, out.height,
                       GDT_Float64, 0, 0, &extra) != CE_None) {
      out.error = LastGdalError();
    }
  }
  GDALClose(dataset);
}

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
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)),
                                                        static_cast<int>(std::ceil(height)));
  cairo_t* cairo = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, width, height};
  bool ok = rsvg_handle_render_document(handle, cairo, &viewport, &failure);
  cairo_destroy(cairo);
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
    .readRaster = ReadRasterCells,
    .renderPng = RenderPng,
    .openRaster = nullptr,
    .readRasterWindow = nullptr,
    .closeRaster = nullptr,
    .isRaster = nullptr,
    .describeCrs = nullptr,
    .driverFor = VectorDriverFor,
    .openVector = OpenVector,
    .writeLine = WriteVectorLine,
    .writePolygon = WriteVectorPolygon,
    .closeVector = CloseVector,
    .toLonLat = ToLonLat,
};

}  // namespace

extern "C" const GdalModule* IsocontourGdalModule() { return &kModule; }
