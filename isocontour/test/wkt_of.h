// The WKT of an EPSG system, as GDAL writes it, for the tests' rasters and
// GIS files.
#pragma once

#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <string>

inline std::string WktOf(int epsg) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  char* text = nullptr;
  OSRExportToWkt(srs, &text);
  std::string wkt = text;
  CPLFree(text);
  OSRDestroySpatialReference(srs);
  return wkt;
}
