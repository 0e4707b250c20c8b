// The module's raster entries (gdal_module.h says what each does).
#pragma once

#include <string>

#include "isocontour/gdal_module.h"

// Declares the raster functions the module's table points to: OpenRaster gives the reader that
// ReadRasterWindow uses and CloseRaster ends, while IsRaster and DescribeCrs need none.
RasterReader* OpenRaster(const std::string& name, int band, RasterInfo& info, std::string& error);
bool ReadRasterWindow(RasterReader* reader, int x, int y, int width, int height, double* out, int outWidth,
                      int outHeight, std::string& error);
void CloseRaster(RasterReader* reader);
bool IsRaster(const std::string& name);
bool DescribeCrs(const std::string& text, CrsInfo& out, std::string& error);
