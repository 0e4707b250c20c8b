#include "isohost/plot.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "isohost/level_file.h"
#include "numtext/numtext.h"

namespace {

// A frame of host units used when the host's frame record is not set.
constexpr double kDefaultWidth = 800, kDefaultHeight = 600;
// Level files of more bytes than this together take long enough (about a
// tenth of a second) to say that the plot is being made.
constexpr std::uintmax_t kLargePlotBytes = 64u << 20;
// A segment line as the contour run writes it.
constexpr double kSegmentLineBytes = 70;
// Segments handed to the plot at a time.
constexpr std::size_t kSegmentBatch = 4096;

bool Finite(double v) { return std::isfinite(v); }

struct Frame {
  double width, height;  // host units, as drawn
};

struct DataBounds {
  double xLo = std::numeric_limits<double>::infinity(), xHi = -xLo;
  double yLo = xLo, yHi = -xLo;
  void Add(double x, double y) {
    xLo = std::min(xLo, x), xHi = std::max(xHi, x);
    yLo = std::min(yLo, y), yHi = std::max(yHi, y);
  }
  bool Empty() const { return !(xLo <= xHi); }
};

DataBounds ReadDataBounds(const Registration& r) {
  DataBounds bounds;
  for (const FileRecord& file : r.files) {
    ReadLevelFile(file.name, [&](const Segment* s, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) bounds.Add(s[i].x1, s[i].y1), bounds.Add(s[i].x2, s[i].y2);
    });
  }
  return bounds;
}

// The axis as registered, or the data's range with a note that says so.
void AxisRange(const AxisRecord& axis, double dataLo, double dataHi, bool haveData, const char* name,
               double& lo, double& hi, std::vector<std::string>& notes) {
  if (axis.set && Finite(axis.minimum) && Finite(axis.maximum)) {
    lo = axis.minimum, hi = axis.maximum;
    return;
  }
  notes.push_back(std::string(name) + " axis not registered: the data's range");
  lo = haveData ? dataLo : 0, hi = haveData ? dataHi : 1;
}

// The frame as drawn, and the footer's words for it. Its sizes are 16-bit
// words holding the low 16 bits of a product: one that came out negative
// is read as the unsigned value it most likely was, and the footer says so.
Frame HostFrame(const FrameRecord& frame, std::string& text, std::vector<std::string>& notes) {
  const auto drawn = [](std::int16_t word) { return word < 0 ? word + 65536.0 : static_cast<double>(word); };
  text = "host frame (16-bit words, as registered): origin (" + std::to_string(frame.originX) + ", " +
         std::to_string(frame.originY) + "), size " + std::to_string(frame.width) + " x " +
         std::to_string(frame.height);
  if (frame.set && frame.width != 0 && frame.height != 0) {
    if (frame.width < 0 || frame.height < 0) {
      text += "; a size above 32767 wraps: drawn as " + std::to_string(static_cast<int>(drawn(frame.width))) +
              " x " + std::to_string(static_cast<int>(drawn(frame.height)));
    }
    return {drawn(frame.width), drawn(frame.height)};
  }
  if (!frame.set) text = "host frame not registered";
  notes.push_back(frame.set ? "frame of no size: a frame of 800 x 600 at (100, 60) instead"
                            : "frame not registered: a frame of 800 x 600 at (100, 60) instead");
  return {kDefaultWidth, kDefaultHeight};
}

// The legend's text and value of each file's level: its first line, shortened.
void LegendValues(const Registration& r, std::vector<PlotLevel>& levels) {
  std::vector<std::optional<double>> values;
  std::vector<int> digits;
  for (const FileRecord& file : r.files) {
    const LevelFileInfo info = ReadLevelLine(file.name);
    int d = 0;
    values.push_back(LevelValue(info.levelText, d));
    digits.push_back(d);
    PlotLevel level;
    level.value = values.back().value_or(std::numeric_limits<double>::quiet_NaN());
    level.text = info.levelText.substr(0, 24);
    level.name = file.name;
    if (!info.readable) level.mark = "(not readable)";
    levels.push_back(std::move(level));
  }
  const std::vector<std::string> shortest = LevelValueTexts(values, digits);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (values[i]) levels[i].text = shortest[i];
  }
}

// What reading a level file for the plot found wrong with it.
struct FileProblems {
  std::vector<std::string> lines;
};

// The level file's segments for the plot, read when the plot asks.
std::function<std::string(const PlotSegmentSink&)> LevelSource(const std::string& name, FileProblems& problems) {
  return [name, &problems](const PlotSegmentSink& sink) {
    std::vector<PlotVertex> ends;
    const LevelFileInfo info = ReadLevelFile(name, [&](const Segment* s, std::size_t count) {
      for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min(kSegmentBatch, count - done);
        ends.resize(2 * n);
        for (std::size_t k = 0; k < n; ++k) {
          const Segment& segment = s[done + k];
          ends[2 * k] = {segment.x1, segment.y1};
          ends[2 * k + 1] = {segment.x2, segment.y2};
        }
        sink(ends.data(), n);
        done += n;
      }
    });
    std::string mark;
    if (!info.readable) {
      mark = "(not readable)";
      problems.lines.push_back(name + ": " + info.error);
    } else if (info.damaged) {
      mark = "(damaged)";
      problems.lines.push_back(name + ": " + info.error);
    }
    if (info.badLines) {
      problems.lines.push_back(name + ": " + std::to_string(info.badLines) + " lines that are not segments, passed over");
    }
    return mark;
  };
}

// Tells options.progress about a large plot before it starts.
void SayWhenLarge(const Registration& r, const RunPlotOptions& options) {
  if (!options.progress) return;
  std::uintmax_t bytes = 0;
  for (const FileRecord& file : r.files) {
    struct stat info;
    if (stat(file.name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) bytes += info.st_size;
  }
  if (bytes < kLargePlotBytes) return;
  char text[120];
  std::snprintf(text, sizeof text, "plotting %zu level%s, about %.1f M segments ...", r.files.size(),
                r.files.size() == 1 ? "" : "s", static_cast<double>(bytes) / kSegmentLineBytes / 1e6);
  options.progress(text);
}

}  // namespace

PlotResult WriteRunPlot(const Registration& registration, std::ostream& out, const RunPlotOptions& options) {
  SayWhenLarge(registration, options);
  std::vector<PlotLevel> levels;
  LegendValues(registration, levels);
  std::vector<FileProblems> problems(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i].segments = LevelSource(levels[i].name, problems[i]);

  std::vector<std::string> notes;
  const bool needData = !registration.xAxis.set || !registration.yAxis.set;
  const DataBounds data = needData ? ReadDataBounds(registration) : DataBounds{};
  PlotAxes axes;
  AxisRange(registration.xAxis, data.xLo, data.xHi, !data.Empty(), "x", axes.xMin, axes.xMax, notes);
  AxisRange(registration.yAxis, data.yLo, data.yHi, !data.Empty(), "y", axes.yMin, axes.yMax, notes);
  std::string frameText;
  const Frame frame = HostFrame(registration.frame, frameText, notes);

  PlotOptions plot;
  plot.aspect = PlotAspect::kFrame;
  plot.frameWidth = frame.width;
  plot.frameHeight = frame.height;
  plot.lineLabels = options.lineLabels;
  plot.footer = "x from " + ShortestStoredText(axes.xMin) + " to " + ShortestStoredText(axes.xMax) + ", y from " +
                ShortestStoredText(axes.yMin) + " to " + ShortestStoredText(axes.yMax) + "\n" + frameText;
  for (const std::string& note : notes) plot.footer += "\n" + note;
  PlotResult result = WritePlot(axes, levels, {}, out, plot);
  for (const FileProblems& file : problems) {
    result.problems.insert(result.problems.end(), file.lines.begin(), file.lines.end());
  }
  return result;
}

std::optional<double> LevelValue(const std::string& text, int& digits) {
  double value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end || !Finite(value)) return std::nullopt;
  // Significant digits: those of the mantissa from its first non-zero one.
  digits = 0;
  bool leading = true;
  for (const char* p = begin; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p < '0' || *p > '9') continue;
    if (*p != '0') leading = false;
    if (!leading) ++digits;
  }
  digits = std::clamp(digits, 1, 17);
  return value;
}

namespace {

// v with d significant digits, as %g writes it but without an exponent for
// whole numbers below 10^15 (150, not 1.5e+02); small ones keep theirs
// (1e-05), as %g gives 0.0001 and larger without one.
std::string SignificantText(double v, int d) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*g", d, v);
  const char* e = std::strchr(text, 'e');
  if (e == nullptr) return text;
  const int exponent = std::atoi(e + 1);
  if (exponent < 0 || exponent >= 15) return text;
  std::snprintf(text, sizeof text, "%.*f", std::max(0, d - 1 - exponent), std::strtod(text, nullptr));
  return text;
}

}  // namespace

std::vector<std::string> LevelValueTexts(const std::vector<std::optional<double>>& values,
                                         const std::vector<int>& digits) {
  std::vector<double> sorted;
  for (const auto& v : values) {
    if (v) sorted.push_back(*v);
  }
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> texts(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) continue;
    const double v = *values[i];
    // The nearest other level's distance; none: only this one's own digits count.
    double gap = std::numeric_limits<double>::infinity();
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), v);
    const auto after = std::upper_bound(sorted.begin(), sorted.end(), v);
    if (at != sorted.begin()) gap = v - at[-1];
    if (after != sorted.end()) gap = std::min(gap, *after - v);
    for (int d = 1; d <= digits[i]; ++d) {
      texts[i] = SignificantText(v, d);
      if (d == digits[i] || std::fabs(std::strtod(texts[i].c_str(), nullptr) - v) <= gap / 100) break;
    }
  }
  return texts;
}
