// The module's GIS files through OGR: its entries of the GdalModule table.
#pragma once

#include <cstddef>
#include <string>

#include "isocontour/gdal_module.h"

// These signatures match the GdalModule pointers from driverFor to toLonLat one for one, so a
// parameter changed here has to change in that table too. A writer from OpenVector goes through
// the write calls and ends in CloseVector.
std::string VectorDriverFor(const std::string& name);
bool CheckVector(const VectorLayerOptions& options, std::string& error);
VectorWriter* OpenVector(const VectorLayerOptions& options, std::string& error);
bool WriteVectorLine(VectorWriter* writer, double level, const double* x, const double* y, std::size_t points,
                     std::string& error);
bool WriteVectorPolygon(VectorWriter* writer, double minimum, double maximum, const BandPolygon& polygon,
                        std::string& error);
bool CloseVector(VectorWriter* writer, bool keep, std::string& error);
bool ToLonLat(const std::string& crsWkt, double* x, double* y, std::size_t n, std::string& error);
