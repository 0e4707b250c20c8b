/*
 * Takes contour lines or band polygons one at a time and writes them as GeoJSON, CSV and, through
 * the GDAL module, other vector formats. LineOutputs is used in the order Open, then TakeLine or
 * TakeBand per feature, then Finish, which puts the outputs in place. All of them share one State,
 * whose error, once set, makes further Take calls return false. LinesTo and BandsTo wrap the
 * outputs and the map as the callbacks the contour engine calls.
 */
#include <string>
#include <vector>

#include "isocontour/csv.h"
#include "isocontour/gdal_module.h"
#include "isocontour/geojson.h"
#include "isocontour/outputs.h"

namespace {

// Handed to the file in pieces of about this size.
constexpr std::size_t kPieceSize = 1 << 20;

// The GeoJSON "crs" member's name: none under RFC 7946 (WGS 84, or no CRS
// at all), else the EPSG code as a URN, or the name GDAL gives the system.
std::string GeoJsonCrsName(const CrsInfo& crs) {
  if (crs.wgs84) return "";
  if (crs.epsg > 0) return "urn:ogc:def:crs:EPSG::" + std::to_string(crs.epsg);
  return crs.name;
}

// A code, a name or a WKT alone is enough here. Reprojection needs the WKT itself, so Open tests
// for that separately.
bool HasCrs(const CrsInfo& crs) { return crs.epsg > 0 || !crs.name.empty() || !crs.wkt.empty(); }

// One text format file: the writer appends to text, and State::Pass moves text on to file.
template <typename Writer>
struct TextOutput {
  explicit TextOutput(const Writer& format) : writer(format) {}
  OutputFile file;
  Writer writer;
  std::string text;
};

}  // namespace

struct LineOutputs::State {
  OutputOptions options;
  const GdalModule* module = nullptr;
  bool reproject = false;
  std::vector<std::unique_ptr<TextOutput<GeoJsonWriter>>> geojson;
  std::vector<std::unique_ptr<TextOutput<CsvWriter>>> csv;
  struct Vector {
    std::string name;
    // Null once closed, so that a later CloseVectors passes over it.
    VectorWriter* writer = nullptr;
  };
  std::vector<Vector> vectors;
  // Raised once per line or band before any output is written, so a feature has the same ID in
  // each GeoJSON and CSV file, starting from 1.
  std::int64_t id = 0;
  std::string error;
  // Overwritten by each call of Project, so a result must be used or copied before the next call.
  std::vector<double> lon, lat;  // one line's points in WGS 84
  BandPolygon projected;

  // Hands each output's text to its file once it is large; false with the
  // error set when a write failed.
  template <typename Output>
  bool Pass(Output& output, bool whole) {
    // Text below 1 MiB waits for more features; whole forces out the remainder at the end,
    // whatever its size.
    if (!whole && output.text.size() < kPieceSize) return true;
    const bool written = output.file.Write(output.text);
    output.text.clear();
    if (written) return true;
    output.file.Close(error);  // says why, and removes the temporary
    return false;
  }

  // lon, lat from x, y as RFC 7946 has them; false with the error set,
  // naming the GeoJSON.
  bool Project(const double* x, const double* y, std::size_t points) {
    // The module converts in place, so the caller's points are copied first and stay in the grid's
    // own system for the CSV and vector outputs.
    lon.assign(x, x + points);
    lat.assign(y, y + points);
    std::string failure;
    if (module->toLonLat(options.crs.wkt, lon.data(), lat.data(), points, failure)) return true;
    error = "cannot write " + options.geojson.front() + ": " + failure;
    return false;
  }

  // Whether a stop was asked for; it then stands as the error.
  bool Stopped() {
    // The stop callback is optional. An error already set is kept, so a stop does not hide an
    // earlier failure.
    if (!options.stopped || !options.stopped()) return false;
    if (error.empty()) error = "stopped";
    return true;
  }

  // Closes every dataset still open, whether it is kept or dropped. With three to keep and the
  // second failing, the first stays and is listed in written, the second sets the error and the
  // third is dropped.
  void CloseVectors(bool keep, std::vector<std::string>* written) {
    for (Vector& vector : vectors) {
      if (!vector.writer) continue;
      // Once one has failed, or a stop is asked for, the rest are not kept.
      const bool keepThis = keep && error.empty() && !Stopped();
      std::string failure;
      const bool closed = module->closeVector(vector.writer, keepThis, failure);
      vector.writer = nullptr;
      // A failure while dropping a dataset is not reported: the run already has its error, or
      // nothing was to be kept.
      if (keepThis && !closed) error = failure;
      if (keepThis && closed && written) written->push_back(vector.name);
    }
  }
};

LineOutputs::LineOutputs() : state_(std::make_unique<State>()) {}

LineOutputs::~LineOutputs() {
  // After Finish the writers are null and this does nothing; after a failed Open or an abandoned
  // run it drops the datasets still open.
  if (state_->module) state_->CloseVectors(false, nullptr);
}

bool LineOutputs::Empty() const {
  const OutputOptions& o = state_->options;
  return o.geojson.empty() && o.csv.empty() && o.vectors.empty();
}

// Holds failures from the Take calls and Finish; Open reports its own through its parameter
// instead.
const std::string& LineOutputs::error() const { return state_->error; }

namespace {

// What OpenVector is asked for one OGR output.
VectorLayerOptions LayerOptionsOf(const OutputOptions& options, const VectorOutput& vector) {
  VectorLayerOptions layer;
  layer.name = vector.name;
  layer.driver = vector.driver;
  layer.crsWkt = options.crs.wkt;
  layer.levelAttribute = options.levelAttribute;
  layer.minAttribute = options.minAttribute;
  layer.maxAttribute = options.maxAttribute;
  layer.threeD = options.threeD;
  layer.polygons = options.polygons;
  return layer;
}

}  // namespace

// Needs no grid, so it can run early to refuse bad names or formats; Open runs it again with the
// real coordinate system.
bool CheckLineOutputs(const OutputOptions& options, std::string& error) {
  // Every feature has its ID; an attribute of the same name, or min and
  // max of one name, would make two of one name in a feature.
  const std::vector<std::string> names =
      options.polygons ? std::vector<std::string>{options.minAttribute, options.maxAttribute}
                       : std::vector<std::string>{options.levelAttribute};
  for (const std::string& name : names) {
    if (name.empty()) {
      error = "an attribute needs a name";
      return false;
    }
    if (name == "ID") {
      error = "the attribute name ID is taken: every feature has an ID";
      return false;
    }
  }
  if (options.polygons && options.minAttribute == options.maxAttribute) {
    error = "the band's limits need two attribute names, not " + JsonString(options.minAttribute) + " twice";
    return false;
  }
  // Runs without vector outputs end here, so this check does not make them depend on the GDAL
  // module.
  if (options.vectors.empty()) return true;
  const GdalModule* module = LoadGdalModule(error);
  if (!module) return false;
  // A module can load and still lack these entry points, so they are tested before the first call
  // through one.
  if (!module->checkVector || !module->openVector || !module->writeLine || !module->writePolygon ||
      !module->closeVector) {
    error = "cannot write " + options.vectors.front().name + ": this build's GDAL module writes no GIS formats";
    return false;
  }
  for (const VectorOutput& vector : options.vectors) {
    if (!module->checkVector(LayerOptionsOf(options, vector), error)) return false;
  }
  return true;
}

bool LineOutputs::Open(const OutputOptions& options, std::string& error) {
  State& s = *state_;
  s.options = options;
  if (!CheckLineOutputs(options, error)) return false;
  // Data with no known system is written with its coordinates unchanged, since there is nothing to
  // convert from.
  s.reproject = options.rfc7946 && !options.geojson.empty() && HasCrs(options.crs) && !options.crs.wgs84;
  if (s.reproject || !options.vectors.empty()) {
    s.module = LoadGdalModule(error);
    if (!s.module) return false;
  }
  if (s.reproject && (!s.module->toLonLat || options.crs.wkt.empty())) {
    error = "cannot write " + options.geojson.front() +
            " as RFC 7946: this build cannot reproject to WGS 84 longitude and latitude";
    return false;
  }
  GeoJsonFormat format;
  format.levelAttribute = options.levelAttribute;
  format.minAttribute = options.minAttribute;
  format.maxAttribute = options.maxAttribute;
  format.threeD = options.threeD;
  // Reprojected coordinates are already WGS 84, so naming the source system would misplace them.
  format.crsName = s.reproject ? "" : GeoJsonCrsName(options.crs);
  for (const std::string& name : options.geojson) {
    auto output = std::make_unique<TextOutput<GeoJsonWriter>>(GeoJsonWriter(format));
    if (!output->file.Open(name, error)) return false;
    // The head goes in at opening, so a run without a single feature still has one.
    output->writer.Head(output->text);
    s.geojson.push_back(std::move(output));
  }
  const CsvWriter csv(options.levelAttribute, options.minAttribute, options.maxAttribute, options.polygons);
  for (const std::string& name : options.csv) {
    auto output = std::make_unique<TextOutput<CsvWriter>>(csv);
    if (!output->file.Open(name, error)) return false;
    output->writer.Head(output->text);
    s.csv.push_back(std::move(output));
  }
  // Datasets are opened last, so a text file that cannot be opened ends the run before any dataset
  // exists. What was opened before a failure is left to the destructor.
  for (const VectorOutput& vector : options.vectors) {
    const VectorLayerOptions layer = LayerOptionsOf(options, vector);
    VectorWriter* writer = s.module->openVector(layer, error);
    if (!writer) return false;
    s.vectors.push_back({vector.name, writer});
  }
  return true;
}

// Returning false tells the engine to stop. Only the GeoJSON gets converted coordinates; CSV and
// vector outputs get x and y as they came.
bool LineOutputs::TakeLine(int levelIndex, double level, const double* x, const double* y, std::size_t points,
                           bool closed) {
  (void)levelIndex;
  (void)closed;  // a closed line's last point is its first already
  State& s = *state_;
  if (!s.error.empty()) return false;
  if (s.options.polygons) return true;  // the files hold the bands
  const std::int64_t id = ++s.id;
  if (!s.geojson.empty()) {
    // Converted once per line, however many GeoJSON files there are. Without reprojection this is
    // false and the original arrays are used below.
    const bool projected = s.reproject && s.Project(x, y, points);
    if (s.reproject && !projected) return false;
    for (auto& output : s.geojson) {
      output->writer.Line(output->text, id, level, projected ? s.lon.data() : x, projected ? s.lat.data() : y,
                          points);
      if (!s.Pass(*output, false)) return false;
    }
  }
  for (auto& output : s.csv) {
    output->writer.Line(output->text, id, level, x, y, points);
    if (!s.Pass(*output, false)) return false;
  }
  for (State::Vector& vector : s.vectors) {
    // The module writes its message straight into the shared error, which then blocks later
    // features.
    if (!s.module->writeLine(vector.writer, level, x, y, points, s.error)) return false;
  }
  return true;
}

// Works as TakeLine does, but for polygons: in a run for lines it accepts the band and writes
// nothing.
bool LineOutputs::TakeBand(int band, double minimum, double maximum, const BandPolygon& polygon) {
  (void)band;
  State& s = *state_;
  if (!s.error.empty()) return false;
  if (!s.options.polygons) return true;  // the files hold the lines
  const std::int64_t id = ++s.id;
  if (!s.geojson.empty()) {
    const BandPolygon* shown = &polygon;
    if (s.reproject) {
      s.projected.rings.resize(polygon.rings.size());
      std::vector<double> x, y;
      // Project wants separate x and y arrays while a ring holds points, so each ring is split,
      // converted and joined again. The copy back must come before the next ring, which overwrites
      // lon and lat.
      for (std::size_t r = 0; r < polygon.rings.size(); ++r) {
        const std::vector<BandPoint>& ring = polygon.rings[r];
        x.resize(ring.size());
        y.resize(ring.size());
        for (std::size_t k = 0; k < ring.size(); ++k) x[k] = ring[k].x, y[k] = ring[k].y;
        if (!s.Project(x.data(), y.data(), ring.size())) return false;
        s.projected.rings[r].resize(ring.size());
        for (std::size_t k = 0; k < ring.size(); ++k) s.projected.rings[r][k] = {s.lon[k], s.lat[k]};
      }
      shown = &s.projected;
    }
    for (auto& output : s.geojson) {
      output->writer.Polygon(output->text, id, minimum, maximum, *shown);
      if (!s.Pass(*output, false)) return false;
    }
  }
  for (auto& output : s.csv) {
    output->writer.Polygon(output->text, id, minimum, maximum, polygon);
    if (!s.Pass(*output, false)) return false;
  }
  for (State::Vector& vector : s.vectors) {
    if (!s.module->writePolygon(vector.writer, minimum, maximum, polygon, s.error)) return false;
  }
  return true;
}

// On false, written may still name outputs that were put in place before the failure.
bool LineOutputs::Finish(std::vector<std::string>& written, std::string& error) {
  State& s = *state_;
  // Every file's last bytes out and closed first, where a full disk shows;
  // only then any is put in place.
  for (auto& output : s.geojson) {
    if (!s.error.empty() || s.Stopped()) break;
    // The tail must join the text before the last Pass, or the JSON would end unclosed.
    output->writer.Tail(output->text);
    if (s.Pass(*output, true)) output->file.Close(s.error);
  }
  for (auto& output : s.csv) {
    if (!s.error.empty() || s.Stopped()) break;
    if (s.Pass(*output, true)) output->file.Close(s.error);
  }
  // Vector datasets are closed before any text file is committed, so a failure here leaves no
  // GeoJSON or CSV in place; an error from the loops above makes this drop them all.
  if (s.module) s.CloseVectors(true, &written);
  if (!s.error.empty() || s.Stopped()) {
    error = s.error;
    s.geojson.clear();  // their temporaries removed
    s.csv.clear();
    return false;
  }
  for (auto& output : s.geojson) {
    // No stop is looked for between commits. The first failure ends both loops, leaving the files
    // after it uncommitted.
    if (!output->file.Commit(s.error)) break;
    written.push_back(output->file.name());
  }
  for (auto& output : s.csv) {
    if (!s.error.empty() || !output->file.Commit(s.error)) break;
    written.push_back(output->file.name());
  }
  error = s.error;
  return s.error.empty();
}

// The sink keeps only the address of sinks, which must outlive it. Changes made later are seen by
// the next call, so a caller can set outputs to null between two engine passes and still feed the
// map.
LineSink LinesTo(OutputSinks& sinks) {
  LineSink sink;
  sink.context = &sinks;
  sink.take = [](void* context, int level, const double* x, const double* y, std::size_t points, bool closed) {
    OutputSinks& to = *static_cast<OutputSinks*>(context);
    if (to.map) to.map->TakeLine(level, x, y, points);
    return !to.outputs || to.outputs->TakeLine(level, to.levels[level], x, y, points, closed);
  };
  return sink;
}

BandSink BandsTo(OutputSinks& sinks) {
  BandSink sink;
  sink.context = &sinks;
  sink.take = [](void* context, int band, const BandPolygon& polygon) {
    OutputSinks& to = *static_cast<OutputSinks*>(context);
    // n levels bound n + 1 bands, the outer two closed by the data range: levels 10 and 20 with
    // data 3 to 27 give 3 to 10, 10 to 20 and 20 to 27. With no levels, band 0 spans the whole
    // range.
    const double minimum = band == 0 ? to.minimum : to.levels[band - 1];
    const double maximum = band == to.levelCount ? to.maximum : to.levels[band];
    if (to.map) to.map->TakeBand(minimum, maximum, polygon);
    return !to.outputs || to.outputs->TakeBand(band, minimum, maximum, polygon);
  };
  return sink;
}
