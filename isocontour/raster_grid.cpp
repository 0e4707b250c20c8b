// Rasters through the GDAL library: any format GDAL reads.
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <mutex>

#include "isocontour/grid.h"
#include "numtext/numtext.h"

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

}  // namespace

GridRead ReadRaster(const std::string& name, const ReadOptions& options) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);  // the reasons are reported here, once
  });
  GridRead result;
  Grid& grid = result.grid;
  GDALDatasetH dataset = GDALOpen(name.c_str(), GA_ReadOnly);
  if (!dataset) {
    result.error = name + ": " + LastGdalError();
    return result;
  }
  const int bands = GDALGetRasterCount(dataset);
  if (options.band < 1 || options.band > bands) {
    result.error = name + ": no band " + std::to_string(options.band) + " (the raster has " +
                   std::to_string(bands) + ")";
    GDALClose(dataset);
    return result;
  }
  double transform[6] = {0, 1, 0, 0, 0, 1};
  const bool placed = GDALGetGeoTransform(dataset, transform) == CE_None;
  if (transform[2] != 0 || transform[4] != 0) {
    result.error = name + ": the raster is rotated or sheared; isocontour takes rasters whose rows run along x";
    GDALClose(dataset);
    return result;
  }
  GDALRasterBandH band = GDALGetRasterBand(dataset, options.band);
  const int width = GDALGetRasterXSize(dataset);
  const int height = GDALGetRasterYSize(dataset);
  if (width < 2 || height < 2) {
    result.error = name + ": " + std::to_string(width) + " x " + std::to_string(height) +
                   " cells; a grid needs at least 2 x 2";
    GDALClose(dataset);
    return result;
  }
  grid.columns = width > options.maxColumns ? options.maxColumns : width;
  grid.rows = height;
  std::vector<double> cells(static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(height));
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = GRIORA_Average;
  if (GDALRasterIOEx(band, GF_Read, 0, 0, width, height, cells.data(), grid.columns, height, GDT_Float64, 0, 0,
                     &extra) != CE_None) {
    result.error = name + ": " + LastGdalError();
    GDALClose(dataset);
    return result;
  }
  if (grid.columns != width) {
    grid.notes.push_back("resampled from " + std::to_string(width) + " to " + std::to_string(grid.columns) +
                         " columns by GDAL's averaging (isoliner takes at most 202 nodes a row)");
  }
  int hasNodata = 0;
  const double nodata = GDALGetRasterNoDataValue(band, &hasNodata);
  // Cell centres: pixel (c, r) covers [c, c + 1) x [r, r + 1) of the transform.
  const long double cellX = static_cast<long double>(transform[1]) * width / grid.columns;
  const long double cellY = transform[5];
  const bool northUp = !placed || cellY < 0;
  grid.dx = std::fabs(cellX);
  grid.dy = placed ? std::fabs(cellY) : 1;
  grid.x0 = placed ? transform[0] + cellX / 2 : 1;
  grid.y0 = placed ? (northUp ? transform[3] + cellY * (height - 0.5L) : transform[3] + cellY / 2) : 1;
  if (cellX < 0) {
    result.error = name + ": the raster's columns run towards smaller x";
    GDALClose(dataset);
    return result;
  }
  grid.z.resize(cells.size());
  const std::size_t columns = static_cast<std::size_t>(grid.columns);
  for (int r = 0; r < height; ++r) {
    // A north-up raster's first row is the northmost: it is written last.
    const std::size_t to = static_cast<std::size_t>(northUp ? height - 1 - r : r) * columns;
    for (std::size_t c = 0; c < columns; ++c) {
      const double v = cells[static_cast<std::size_t>(r) * columns + c];
      if ((hasNodata && (v == nodata || (std::isnan(nodata) && std::isnan(v)))) || std::isnan(v)) {
        ++grid.nodata;
        grid.z[to + c] = options.fill ? Real6ToDouble(Real6FromDouble(*options.fill)) : 0.0;
      } else {
        grid.z[to + c] = Real6ToDouble(Real6FromDouble(v));
      }
    }
  }
  grid.form = std::string(GDALGetDriverShortName(GDALGetDatasetDriver(dataset))) + " raster, band " +
              std::to_string(options.band);
  grid.crs = ReferenceName(dataset);
  GDALClose(dataset);
  return result;
}
