// Rasters through GDAL, a window at a time, and coordinate systems described.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "isocontour/gdal/gdal_library.h"
#include "isocontour/gdal/raster.h"

// Opens a raster through GDAL, describes it, and reads windows of one band as doubles. OpenRaster
// hands out a RasterReader that owns the dataset; ReadRasterWindow works on its band until
// CloseRaster ends both. Coordinate systems, whether a raster's own or given as text, go through
// Describe, which DescribeMatch calls again on an equal system when the first has no authority
// code. The entries that can be called first register the drivers themselves.
struct RasterReader {
  GDALDatasetH dataset = nullptr;
  GDALRasterBandH band = nullptr;
};

namespace {

std::string Text(const char* text) { return text ? text : ""; }

// The system's own name, or where it has none (or "unknown") what kind it is.
std::string OwnName(OGRSpatialReferenceH srs) {
  std::string name = Text(OSRGetName(srs));
  if (!name.empty() && name != "unknown" && name != "Unknown") return name;
  if (OSRIsProjected(srs)) {
    const std::string method = Text(OSRGetAttrValue(srs, "PROJECTION", 0));
    return "projected" + (method.empty() ? "" : " (" + method + ")");
  }
  if (OSRIsGeographic(srs)) {
    const std::string datum = Text(OSRGetAttrValue(srs, "DATUM", 0));
    return "geographic" + (datum.empty() ? "" : " (" + datum + ")");
  }
  return "local";
}

// The units' common name, whatever spelling the WKT has ("Meter", "Degree").
std::string UnitName(const char* name, double factor, bool angular) {
  // The factor is radians or metres per unit and decides before the name does. 1200/3937 is about
  // 0.3048006, some 6e-7 from the foot's 0.3048, so the two feet stay apart under a tolerance of
  // 1e-12.
  if (angular && std::fabs(factor - M_PI / 180) < 1e-12) return "degree";
  if (!angular && factor == 1) return "metre";
  if (!angular && factor == 0.3048) return "foot";
  if (!angular && std::fabs(factor - 1200.0 / 3937) < 1e-12) return "US survey foot";
  return Text(name);
}

// Declared ahead because Describe and DescribeMatch call each other.
void Describe(OGRSpatialReferenceH srs, CrsInfo& out);

// An ESRI .prj carries no authority: the EPSG system GDAL finds equal to it
// is described in its place.
bool DescribeMatch(OGRSpatialReferenceH srs, CrsInfo& out) {
  int count = 0;
  int* confidence = nullptr;
  OGRSpatialReferenceH* matches = OSRFindMatches(srs, nullptr, &count, &confidence);
  // GDAL puts the best match first. Asking for its authority code lets the nested Describe name it
  // directly instead of searching for matches again.
  const bool found = matches && count >= 1 && confidence[0] >= 90 && OSRGetAuthorityCode(matches[0], nullptr);
  if (found) Describe(matches[0], out);
  OSRFreeSRSArray(matches);
  CPLFree(confidence);
  return found;
}

void Describe(OGRSpatialReferenceH srs, CrsInfo& out) {
  out = CrsInfo{};
  // This may add an EPSG authority to srs itself, so it comes before the authority is read.
  OSRAutoIdentifyEPSG(srs);
  const std::string authority = Text(OSRGetAuthorityName(srs, nullptr));
  const std::string code = Text(OSRGetAuthorityCode(srs, nullptr));
  if (!authority.empty() && !code.empty()) {
    out.name = authority + ":" + code;
    if (authority == "EPSG") out.epsg = std::atoi(code.c_str());
  } else if (DescribeMatch(srs, out)) {
    // The nested Describe has filled all of out from the match; going on would overwrite its WKT
    // and units with those of srs.
    return;
  } else {
    out.name = OwnName(srs);
  }
  char* wkt = nullptr;
  if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt) out.wkt = wkt;
  CPLFree(wkt);
  out.geographic = OSRIsGeographic(srs) != 0;
  if (out.geographic) {
    const std::string datum = Text(OSRGetAttrValue(srs, "DATUM", 0));
    // The datum's name is spelled one way in WKT 1 and another in WKT 2.
    out.wgs84 = out.epsg == 4326 || out.name == "OGC:CRS84" || datum == "WGS_1984" ||
                datum == "World Geodetic System 1984";
  }
  // Unlike wkt above, this name stays inside srs and must not be freed.
  char* units = nullptr;
  const double factor = out.geographic ? OSRGetAngularUnits(srs, &units) : OSRGetLinearUnits(srs, &units);
  out.units = UnitName(units, factor, out.geographic);
}

}  // namespace

// Returns null with error set on failure. When only the band is wrong, info is already filled
// except for nodata and block size.
RasterReader* OpenRaster(const std::string& name, int band, RasterInfo& info, std::string& error) {
  RegisterDrivers();
  struct stat status {};
  // Names under /vsi are GDAL's virtual files, and a name stat does not find may still mean
  // something to a driver, so both go on to GDAL.
  if (name.rfind("/vsi", 0) != 0 && stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    error = "not a regular file";  // GDAL would wait on a FIFO
    return nullptr;
  }
  CPLErrorReset();
  GDALDatasetH dataset = GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!dataset) {
    error = GdalReason("GDAL reads no raster there");
    return nullptr;
  }
  info = RasterInfo{};
  info.driver = Text(GDALGetDriverShortName(GDALGetDatasetDriver(dataset)));
  info.width = GDALGetRasterXSize(dataset);
  info.height = GDALGetRasterYSize(dataset);
  info.bands = GDALGetRasterCount(dataset);
  info.placed = GDALGetGeoTransform(dataset, info.transform) == CE_None;
  // With no placement, cells serve as coordinates: column 3, row 5 lies at x = 0 + 3*1 + 5*0 = 3
  // and y = 0 + 3*0 + 5*1 = 5.
  if (!info.placed) {
    const double identity[6] = {0, 1, 0, 0, 0, 1};
    std::memcpy(info.transform, identity, sizeof identity);
  }
  // The handle belongs to the dataset, so it is not destroyed here.
  if (OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset)) Describe(srs, info.crs);
  if (char** files = GDALGetFileList(dataset)) {
    for (char** f = files; *f; ++f) info.files.emplace_back(*f);
    CSLDestroy(files);
  }
  if (band < 1 || band > info.bands) {
    error = "no band " + std::to_string(band) + " (the raster has " + std::to_string(info.bands) + ")";
    GDALClose(dataset);
    return nullptr;
  }
  GDALRasterBandH handle = GDALGetRasterBand(dataset, band);
  int hasNodata = 0;
  info.nodata = GDALGetRasterNoDataValue(handle, &hasNodata);
  info.hasNodata = hasNodata != 0;
  GDALGetBlockSize(handle, &info.blockWidth, &info.blockHeight);
  return new RasterReader{dataset, handle};
}

// The window is in cells, and out must hold outWidth * outHeight values, packed row by row. A
// smaller output is averaged: 100 by 100 cells into 50 by 50 makes each value the mean of about 2
// by 2 cells.
bool ReadRasterWindow(RasterReader* reader, int x, int y, int width, int height, double* out, int outWidth,
                      int outHeight, std::string& error) {
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = GRIORA_Average;
  CPLErrorReset();
  if (GDALRasterIOEx(reader->band, GF_Read, x, y, width, height, out, outWidth, outHeight, GDT_Float64, 0, 0,
                     &extra) != CE_None) {
    error = GdalReason("GDAL cannot read the raster's cells");
    return false;
  }
  return true;
}

void CloseRaster(RasterReader* reader) {
  if (!reader) return;
  GDALClose(reader->dataset);
  delete reader;
}

// The file is only identified, not opened as a dataset, so OpenRaster can still fail on a name
// accepted here.
bool IsRaster(const std::string& name) {
  RegisterDrivers();
  struct stat status {};
  if (name.rfind("/vsi", 0) != 0 && stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return false;
  GDALDriverH driver = GDALIdentifyDriverEx(name.c_str(), GDAL_OF_RASTER, nullptr, nullptr);
  if (!driver) return false;
  // x y z text and ESRI grids are read by isocontour's own readers.
  const std::string shortName = Text(GDALGetDriverShortName(driver));
  return shortName != "XYZ" && shortName != "AAIGrid";
}

// Takes whatever OSRSetFromUserInput does, such as EPSG:4326 or WKT; out is left as it was on
// failure.
bool DescribeCrs(const std::string& text, CrsInfo& out, std::string& error) {
  RegisterDrivers();
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  CPLErrorReset();
  const bool read = srs && OSRSetFromUserInput(srs, text.c_str()) == OGRERR_NONE;
  if (read) {
    Describe(srs, out);
  } else {
    error = GdalReason("GDAL reads no coordinate system in it");
  }
  if (srs) OSRDestroySpatialReference(srs);
  return read;
}
