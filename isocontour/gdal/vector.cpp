// GIS files of contour lines and band polygons through OGR, and the turn of
// coordinates into longitude and latitude.
//
// A dataset is written in a folder of its own made beside the target
// (mkdtemp: a fresh name, private to this user), under the target's own
// name, so that every file a driver makes (a Shapefile's .shx, .dbf and
// .prj, GML's .xsd, a GeoPackage's journal) lands there and nowhere else.
// Kept, each file is renamed into the target's folder, which replaces a
// link there and never writes through it; else the folder goes with all
// it holds.
#include "isocontour/gdal/vector.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <dirent.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "isocontour/gdal/gdal_library.h"

struct VectorWriter {
  VectorLayerOptions options;
  std::string folder;     // the target's folder
  std::string temporary;  // the private folder the dataset is made in
  GDALDatasetH dataset = nullptr;
  OGRLayerH layer = nullptr;
  OGRFeatureDefnH definition = nullptr;
  int idField = -1;
  int levelField = -1;  // lines
  int minField = -1;    // polygons
  int maxField = -1;
  std::int64_t nextId = 1;
  bool transactions = false;
  std::int64_t inTransaction = 0;  // features since the last commit
};

namespace {

// A commit now and then bounds a GeoPackage's journal without giving up
// the speed of writing in transactions.
constexpr std::int64_t kFeaturesPerTransaction = 100000;

// Why writing into folder failed. The drivers tell a full file system in
// words of their own, or wrongly (a Shapefile "unreadable, or corrupt"), so
// a folder with no room left says so; else the driver's message, a long
// one (SQLite quotes its whole statement) cut to its last part.
std::string WriteReason(const std::string& folder, const char* fallback) {
  struct statvfs space {};
  if (statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0) return std::strerror(ENOSPC);
  std::string reason = GdalReason(fallback);
  constexpr std::size_t kLongest = 200;
  const std::size_t colon = reason.rfind(": ");
  if (reason.size() > kLongest && colon != std::string::npos) reason.erase(0, colon + 2);
  return reason;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// The reference system as the data gives x and y: east (longitude) first.
OGRSpatialReferenceH ReferenceOf(const std::string& wkt) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  if (OSRSetFromUserInput(srs, wkt.c_str()) != OGRERR_NONE) {
    OSRDestroySpatialReference(srs);
    return nullptr;
  }
  OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// Every entry of folder but . and ..
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveTemporary(const std::string& temporary) {
  for (const std::string& name : EntriesOf(temporary)) unlink((temporary + "/" + name).c_str());
  rmdir(temporary.c_str());
}

void Release(VectorWriter* writer) {
  if (writer->dataset) GDALClose(writer->dataset);
  writer->dataset = nullptr;
  if (!writer->temporary.empty()) RemoveTemporary(writer->temporary);
  delete writer;
}

bool Commit(VectorWriter* writer, std::string& error) {
  if (!writer->transactions || writer->inTransaction == 0) return true;
  writer->inTransaction = 0;
  if (GDALDatasetCommitTransaction(writer->dataset) != OGRERR_NONE) {
    error = "cannot write " + writer->options.name + ": " +
            WriteReason(writer->temporary, "the driver did not commit");
    return false;
  }
  return true;
}

// A field at the end of the layer's; index: where it lies. Drivers may
// have fields of their own before it (KML's Name and Description) and may
// change its name (a Shapefile cuts it to ten characters).
bool AddField(VectorWriter* writer, const std::string& name, OGRFieldType type, int& index, std::string& error) {
  OGRFieldDefnH field = OGR_Fld_Create(name.c_str(), type);
  const bool made = OGR_L_CreateField(writer->layer, field, TRUE) == OGRERR_NONE;
  OGR_Fld_Destroy(field);
  if (!made) {
    error = "cannot write " + writer->options.name + ": no field " + name + ": " + GdalReason("refused");
    return false;
  }
  index = OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(writer->layer)) - 1;
  return true;
}

// The new feature with its ID and geometry (taken over) into the layer.
bool WriteFeature(VectorWriter* writer, OGRFeatureH feature, OGRGeometryH geometry, std::string& error) {
  OGR_F_SetFieldInteger64(feature, writer->idField, writer->nextId);
  OGR_F_SetGeometryDirectly(feature, geometry);
  if (writer->transactions && writer->inTransaction == 0 &&
      GDALDatasetStartTransaction(writer->dataset, FALSE) != OGRERR_NONE) {
    writer->transactions = false;  // then feature by feature, as drivers without them do
  }
  CPLErrorReset();
  const bool written = OGR_L_CreateFeature(writer->layer, feature) == OGRERR_NONE;
  OGR_F_Destroy(feature);
  if (!written) {
    error = "cannot write " + writer->options.name + ": " +
            WriteReason(writer->temporary, "the driver refused a feature");
    return false;
  }
  ++writer->nextId;
  if (writer->transactions && ++writer->inTransaction >= kFeaturesPerTransaction) return Commit(writer, error);
  return true;
}

}  // namespace

std::string VectorDriverFor(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  const std::string extension = Lower(name.substr(dot + 1));
  struct Known {
    const char* extension;
    const char* driver;
  };
  static constexpr Known kKnown[] = {
      {"gpkg", "GPKG"},      {"shp", "ESRI Shapefile"},
      {"fgb", "FlatGeobuf"}, {"geojson", "GeoJSON"},
      {"json", "GeoJSON"},   {"csv", "CSV"},
      {"kml", "KML"},        {"gml", "GML"},
  };
  for (const Known& known : kKnown) {
    if (extension == known.extension) return known.driver;
  }
  return "";
}

namespace {

// The layer and its fields in a dataset just made.
bool CreateLayer(VectorWriter* writer, const std::string& driverName, std::string& error) {
  const VectorLayerOptions& o = writer->options;
  OGRSpatialReferenceH srs = nullptr;
  if (!o.crsWkt.empty()) {
    srs = ReferenceOf(o.crsWkt);
    if (!srs) {
      error = "cannot write " + o.name + ": GDAL does not know its reference system";
      return false;
    }
  }
  const OGRwkbGeometryType type = o.polygons ? wkbPolygon : o.threeD ? wkbLineString25D : wkbLineString;
  // A CSV keeps geometry only as a WKT column.
  char** layerOptions = nullptr;
  if (driverName == "CSV") layerOptions = CSLSetNameValue(layerOptions, "GEOMETRY", "AS_WKT");
  CPLErrorReset();
  writer->layer = GDALDatasetCreateLayer(writer->dataset, "contour", srs, type, layerOptions);
  CSLDestroy(layerOptions);
  if (srs) OSRDestroySpatialReference(srs);
  if (!writer->layer) {
    error = "cannot write " + o.name + ": " + WriteReason(writer->temporary, "the driver made no layer");
    return false;
  }
  if (!AddField(writer, "ID", OFTInteger, writer->idField, error)) return false;
  if (o.polygons) {
    if (!AddField(writer, o.minAttribute, OFTReal, writer->minField, error) ||
        !AddField(writer, o.maxAttribute, OFTReal, writer->maxField, error)) {
      return false;
    }
  } else if (!AddField(writer, o.levelAttribute, OFTReal, writer->levelField, error)) {
    return false;
  }
  writer->definition = OGR_L_GetLayerDefn(writer->layer);
  writer->transactions = GDALDatasetTestCapability(writer->dataset, ODsCTransactions) != 0;
  return true;
}

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool CheckVector(const VectorLayerOptions& options, std::string& error) {
  RegisterDrivers();
  const std::string driverName = options.driver.empty() ? VectorDriverFor(options.name) : options.driver;
  if (driverName.empty()) {
    error = "cannot write " + options.name + ": no GIS format is known for its extension (name one with -f)";
    return false;
  }
  GDALDriverH driver = GDALGetDriverByName(driverName.c_str());
  if (!driver || !GDALGetMetadataItem(driver, GDAL_DCAP_VECTOR, nullptr) ||
      !GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr)) {
    error = "cannot write " + options.name + ": GDAL has no driver " + driverName + " that writes vectors";
    return false;
  }
  const std::string file = FileName(options.name);
  if (file.empty() || file == "." || file == "..") {
    error = "cannot write " + options.name + ": it names a folder";
    return false;
  }
  // The Shapefile driver writes name.shp whatever the case asked: o.SHP
  // would replace o.shp, a file not named, and leave no o.SHP.
  if (driverName == "ESRI Shapefile" && file.size() > 4) {
    const std::string extension = file.substr(file.size() - 4);
    if (Lower(extension) == ".shp" && extension != ".shp") {
      error = "cannot write " + options.name + ": the Shapefile driver would write " +
              options.name.substr(0, options.name.size() - 4) + ".shp; name it so";
      return false;
    }
  }
  const std::string& a = options.polygons ? options.minAttribute : options.levelAttribute;
  const std::string& b = options.polygons ? options.maxAttribute : options.levelAttribute;
  if (a.empty() || b.empty() || SameName(a, "ID") || SameName(b, "ID") || (options.polygons && SameName(a, b))) {
    error = "cannot write " + options.name + ": its attributes need names of their own besides ID";
    return false;
  }
  return true;
}

VectorWriter* OpenVector(const VectorLayerOptions& options, std::string& error) {
  if (!CheckVector(options, error)) return nullptr;
  const std::string driverName = options.driver.empty() ? VectorDriverFor(options.name) : options.driver;
  GDALDriverH driver = GDALGetDriverByName(driverName.c_str());
  const std::string file = FileName(options.name);
  auto* writer = new VectorWriter;
  writer->options = options;
  const std::size_t slash = options.name.find_last_of('/');
  writer->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : options.name.substr(0, slash);
  std::string pattern = writer->folder + "/." + file + ".XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error = "cannot write " + options.name + ": " + std::strerror(errno);
    delete writer;
    return nullptr;
  }
  writer->temporary = pattern;
  CPLErrorReset();
  writer->dataset = GDALCreate(driver, (writer->temporary + "/" + file).c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (!writer->dataset) {
    error = "cannot write " + options.name + ": " + WriteReason(writer->temporary, "the driver made no file");
    Release(writer);
    return nullptr;
  }
  if (!CreateLayer(writer, driverName, error)) {
    Release(writer);
    return nullptr;
  }
  return writer;
}

bool WriteVectorLine(VectorWriter* writer, double level, const double* x, const double* y, std::size_t points,
                     std::string& error) {
  if (writer->options.polygons) {
    error = "cannot write " + writer->options.name + ": it holds band polygons, not lines";
    return false;
  }
  if (points > INT_MAX) {
    error = "cannot write " + writer->options.name + ": a line of more points than OGR takes";
    return false;
  }
  OGRGeometryH line = OGR_G_CreateGeometry(writer->options.threeD ? wkbLineString25D : wkbLineString);
  OGR_G_SetPointCount(line, static_cast<int>(points));
  for (std::size_t k = 0; k < points; ++k) {
    if (writer->options.threeD) {
      OGR_G_SetPoint(line, static_cast<int>(k), x[k], y[k], level);
    } else {
      OGR_G_SetPoint_2D(line, static_cast<int>(k), x[k], y[k]);
    }
  }
  OGRFeatureH feature = OGR_F_Create(writer->definition);
  OGR_F_SetFieldDouble(feature, writer->levelField, level);
  return WriteFeature(writer, feature, line, error);
}

bool WriteVectorPolygon(VectorWriter* writer, double minimum, double maximum, const BandPolygon& polygon,
                        std::string& error) {
  if (!writer->options.polygons) {
    error = "cannot write " + writer->options.name + ": it holds lines, not band polygons";
    return false;
  }
  OGRGeometryH geometry = OGR_G_CreateGeometry(wkbPolygon);
  for (const std::vector<BandPoint>& ring : polygon.rings) {
    if (ring.size() > INT_MAX) {
      OGR_G_DestroyGeometry(geometry);
      error = "cannot write " + writer->options.name + ": a ring of more points than OGR takes";
      return false;
    }
    OGRGeometryH linear = OGR_G_CreateGeometry(wkbLinearRing);
    OGR_G_SetPointCount(linear, static_cast<int>(ring.size()));
    for (std::size_t k = 0; k < ring.size(); ++k) OGR_G_SetPoint_2D(linear, static_cast<int>(k), ring[k].x, ring[k].y);
    OGR_G_AddGeometryDirectly(geometry, linear);
  }
  OGRFeatureH feature = OGR_F_Create(writer->definition);
  OGR_F_SetFieldDouble(feature, writer->minField, minimum);
  OGR_F_SetFieldDouble(feature, writer->maxField, maximum);
  return WriteFeature(writer, feature, geometry, error);
}

bool CloseVector(VectorWriter* writer, bool keep, std::string& error) {
  bool ok = !keep || Commit(writer, error);
  CPLErrorReset();
  GDALClose(writer->dataset);
  writer->dataset = nullptr;
  if (ok && keep && CPLGetLastErrorType() >= CE_Failure) {
    error = "cannot write " + writer->options.name + ": " +
            WriteReason(writer->temporary, "the driver failed to finish it");
    ok = false;
  }
  if (ok && keep) {
    // The file the user named goes last: once it is there, so is the rest
    // (a Shapefile's .dbf and .shx, GML's .xsd).
    std::vector<std::string> names = EntriesOf(writer->temporary);
    const std::string file = FileName(writer->options.name);
    std::stable_partition(names.begin(), names.end(), [&](const std::string& name) { return name != file; });
    for (const std::string& name : names) {
      const std::string from = writer->temporary + "/" + name;
      if (std::rename(from.c_str(), (writer->folder + "/" + name).c_str()) != 0) {
        error = "cannot write " + writer->options.name + ": " + std::strerror(errno);
        ok = false;
        break;
      }
    }
  }
  Release(writer);
  return ok;
}

bool ToLonLat(const std::string& crsWkt, double* x, double* y, std::size_t n, std::string& error) {
  RegisterDrivers();
  OGRSpatialReferenceH source = crsWkt.empty() ? nullptr : ReferenceOf(crsWkt);
  if (!source) {
    error = crsWkt.empty() ? "no reference system to turn into longitude and latitude"
                           : "GDAL does not know the reference system: " + GdalReason("not a WKT");
    return false;
  }
  OGRSpatialReferenceH target = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(target, 4326);
  OSRSetAxisMappingStrategy(target, OAMS_TRADITIONAL_GIS_ORDER);
  CPLErrorReset();
  OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(source, target);
  OSRDestroySpatialReference(source);
  OSRDestroySpatialReference(target);
  if (!transform) {
    error = "cannot turn the coordinates into longitude and latitude: " + GdalReason("no transformation");
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; ok && done < n;) {
    const int count = static_cast<int>(std::min<std::size_t>(n - done, INT_MAX));
    ok = OCTTransform(transform, count, x + done, y + done, nullptr) != 0;
    done += static_cast<std::size_t>(count);
  }
  OCTDestroyCoordinateTransformation(transform);
  if (!ok) error = "cannot turn the coordinates into longitude and latitude: " + GdalReason("a point lies outside");
  return ok;
}
