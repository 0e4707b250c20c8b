// What the module's raster and vector parts both ask of GDAL: its drivers
// registered once, quietly, and the reason it gave last.
#pragma once

#include <cpl_error.h>
#include <gdal.h>

#include <mutex>
#include <string>

inline void RegisterDrivers() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);  // the reasons are reported by the caller, once
  });
}

// GDAL's last message, or fallback when it gave none.
inline std::string GdalReason(const char* fallback) {
  const char* message = CPLGetLastErrorMsg();
  return message && *message ? message : fallback;
}
