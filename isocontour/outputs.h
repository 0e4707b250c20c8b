// isocontour's outputs: every file written whole or not at all and never
// one of the inputs; GeoJSON and CSV of the lines or band polygons written
// here (fast, shortest numbers), the other GIS formats through OGR in the
// GDAL module, and the map as SVG or PNG through the plot library.
//
// The order a run follows:
//   CheckOutputs(every output name, every input name)   before any work
//   LineOutputs::Open, MapContent                        before the contour run
//   LinesTo / BandsTo as the engine's sinks              during the run
//   LineOutputs::Finish, WriteMap                        after it
// and, in the handlers of the signals that end the program (SIGINT,
// SIGTERM, SIGHUP), RemoveTemporaries() before it ends. The OGR outputs'
// folders are not among those temporaries: while they exist the program
// only notes such a signal and ends at its next step (OutputOptions::stopped).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "contour/bands.h"
#include "contour/engine.h"
#include "isocontour/grid.h"
#include "plot/plot.h"

// The name that writes standard output: no temporary, no rename.
inline constexpr char kStandardOutput[] = "-";

// Whether name may be written as an output, told before any work: false
// with error set ("cannot write NAME: REASON") when it is one of inputs
// (same device and inode, links followed), when it exists and is neither a
// regular file nor a symbolic link (a FIFO, device or folder: found out by
// its status, never by an open that could wait), or a link to such a file,
// or when its folder does not exist or cannot be written, or when the
// name is too long; a Shapefile (GML, MapInfo) also when a file it brings
// beside it (name.prj, name.dbf ...) is an input. A symbolic link to a
// regular file, or to none, is fine: it is replaced itself, its target
// untouched. "-", or a name that leads to standard output or error when that
// is no regular file (/dev/stdout on a pipe), is written as the stream.
bool CheckOutput(const std::string& name, const std::vector<std::string>& inputs, std::string& error);
// CheckOutput for each of outputs, and no two of them the same file (by
// identity where they exist, by folder and name where they do not); at most
// one of them standard output.
bool CheckOutputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                  std::string& error);

// A file written whole or not at all: a temporary of a unique name in the
// target's folder (O_CREAT | O_EXCL | O_NOFOLLOW), renamed over the name by
// Commit. Destroyed without a Commit, the temporary is removed and an
// earlier file of the name stays as it was. Calls go through the file seam
// (syscalls/syscalls.h). "-" (or /dev/stdout on a pipe) writes the stream
// directly.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the temporary; false with error set.
  bool Open(const std::string& name, std::string& error);
  // Buffered; false once any write has failed (the first failure's errno
  // is kept for Commit's message).
  bool Write(const char* data, std::size_t size);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }
  // Flushes and closes, where a full disk or a size limit shows; false
  // with error set ("cannot write x.geojson: No space left on device"), the
  // temporary removed. The temporary stays for Commit.
  bool Close(std::string& error);
  // Close, then the rename into place; false with error set, the temporary
  // removed.
  bool Commit(std::string& error);
  // Removes the temporary now (nothing is renamed).
  void Discard();

  const std::string& name() const { return name_; }
  // The temporary's path while open ("" for standard output), for a writer
  // that must be handed a name (the PNG renderer).
  const std::string& temporary() const { return temporary_; }

 private:
  bool Flush();

  std::string name_;
  std::string temporary_;
  int fd_ = -1;
  bool direct_ = false;  // standard output or error itself, no temporary
  int slot_ = -1;   // in the registry of temporaries
  int error_ = 0;   // the first failed call's errno
  std::string buffer_;
};

// Removes every temporary an OutputFile has open and not yet committed.
// Async-signal-safe (unlink alone), for the handlers of the signals that
// end the program.
void RemoveTemporaries();

// An output through OGR: the file, and the driver's short name ("GPKG",
// "ESRI Shapefile"; empty: from the name's extension).
struct VectorOutput {
  std::string name;
  std::string driver;
};

struct OutputOptions {
  std::vector<std::string> geojson;    // our own GeoJSON writer; "-": standard output
  std::vector<std::string> csv;        // level,line,x,y (polygons: min,max,polygon,ring,x,y)
  std::vector<VectorOutput> vectors;   // OGR outputs
  std::string levelAttribute = "level";
  std::string minAttribute = "min";    // polygons: the band's limits
  std::string maxAttribute = "max";
  bool threeD = false;     // lines: [x, y, level]
  bool polygons = false;   // band polygons (TakeBand) in place of lines (TakeLine)
  bool rfc7946 = false;    // GeoJSON reprojected to WGS 84 lon/lat
  CrsInfo crs;             // the grid's
  // Asked between the steps of LineOutputs::Finish: true ends it as a
  // failure ("stopped"), nothing more put in place.
  bool (*stopped)() = nullptr;
};

// Whether the GIS outputs can be written as asked (the attributes' names,
// each OGR output's driver and name), before any work; false with error
// set. Loads the GDAL module only for an OGR output.
bool CheckLineOutputs(const OutputOptions& options, std::string& error);

// The GIS outputs of one run. Open creates them all (temporaries), lines
// or polygons are handed in as the engine gives them, Finish commits them
// all; destroyed without a Finish, or when Finish fails, none of the
// earlier files is touched.
class LineOutputs {
 public:
  LineOutputs();
  LineOutputs(const LineOutputs&) = delete;
  LineOutputs& operator=(const LineOutputs&) = delete;
  ~LineOutputs();

  // false with error set; loads the GDAL module only when an OGR output or
  // a reprojection needs it.
  bool Open(const OutputOptions& options, std::string& error);
  // Whether any output was asked for.
  bool Empty() const;

  // One whole line at levels[levelIndex] == level; closed: its last point
  // is its first. false once an output failed (error() says why). Nothing
  // is written when the outputs hold polygons, nor a band when they hold
  // lines.
  bool TakeLine(int levelIndex, double level, const double* x, const double* y, std::size_t points, bool closed);
  // One polygon of band (0: below the first level); minimum, maximum its
  // limits (the lowest band's minimum and the highest's maximum are the
  // data's range).
  bool TakeBand(int band, double minimum, double maximum, const BandPolygon& polygon);

  // Closes every output first, where a full disk or a size limit shows,
  // then puts them in place; written gets the names. When one fails, none
  // of the GeoJSON and CSV files is put in place, and no GIS file after it
  // (those go in place one by one as OGR closes them, before ours).
  bool Finish(std::vector<std::string>& written, std::string& error);
  const std::string& error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The map's lines and bands, collected as the engine gives them.
// Past this many points a map is refused, not drawn: they take 16 bytes
// each here (320 MB) and some 15 in the SVG, more than a renderer or a
// viewer copes with; the GIS outputs have no such limit.
inline constexpr std::size_t kMapPointLimit = 20'000'000;

class MapContent {
 public:
  // levels: the run's levels in their order.
  explicit MapContent(const std::vector<double>& levels, std::size_t pointLimit = kMapPointLimit);
  // Past the limit nothing more is kept, and WriteMap refuses the map.
  void TakeLine(int levelIndex, const double* x, const double* y, std::size_t points);
  void TakeBand(double minimum, double maximum, const BandPolygon& polygon);

  const std::vector<PlotLevel>& levels() const { return levels_; }
  const std::vector<PlotBand>& bands() const { return bands_; }
  // The points handed in, kept or not; whether they were more than the limit.
  std::size_t points() const { return points_; }
  bool overLimit() const { return points_ > pointLimit_; }
  std::size_t pointLimit() const { return pointLimit_; }

 private:
  bool Keeps(std::size_t points);

  std::vector<PlotLevel> levels_;
  std::vector<PlotBand> bands_;
  std::size_t pointLimit_;
  std::size_t points_ = 0;
};

struct MapOptions {
  std::string svg;  // "" none, "-" standard output
  std::string png;  // the same; to standard output rendered in a scratch file of TMPDIR first
  PlotAspect aspect = PlotAspect::kAuto;
  int width = 1000;  // pixels
  std::string title;
  bool labels = false;
};

// The plot's axes for the grid's frame: its nodes' extent, the labels with
// the CRS's units ("x (metre)", "longitude (degree)").
PlotAxes MapAxes(const GridFrame& frame, const CrsInfo& crs);

// The SVG and PNG asked for, each whole or not at all; written gets the
// names, problems what the plot said; false with error set.
bool WriteMap(const MapOptions& options, const PlotAxes& axes, const MapContent& content,
              std::vector<std::string>& written, std::vector<std::string>& problems, std::string& error);

// The engine's sinks feeding outputs (may be null) and map (may be null).
struct OutputSinks {
  LineOutputs* outputs = nullptr;
  MapContent* map = nullptr;
  const double* levels = nullptr;  // the run's levels, levelCount of them
  int levelCount = 0;
  double minimum = 0;  // the data's range: the outer bands' limits
  double maximum = 0;
};
LineSink LinesTo(OutputSinks& sinks);
BandSink BandsTo(OutputSinks& sinks);
